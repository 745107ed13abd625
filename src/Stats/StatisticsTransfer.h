#pragma once
// One statistics request over the shared transfer core: the two header lines
// every statistics request carries, a minute's low-speed rule, and the shut-down
// watch, which aborts a request still running 3 s into the exit.
#include "Http/qxCurlTransfer.h"
#include "Stats/ShutdownWatch.h"

namespace stats {

// Runs the request on the calling thread; its reply is read and dropped. The
// options' own header lines follow the statistics ones.
CURLcode RunStatisticsTransfer(qx::http::transfer_options options, const ShutdownWatch& watch);

}  // namespace stats
