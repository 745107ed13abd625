#pragma once
// Watches a torrent download for a stall: 300 seconds at a rate below 2 bytes per
// second, counted only over polls less than 3 seconds apart.
#include <cstdint>

#include "Base/qxSync.h"

class DownloadStallWatch {
 public:
  // One poll with the session's download rate; true when the download has now
  // stalled long enough (the count then starts again from 0).
  bool Poll(std::uint32_t rate);
  void Reset();

 private:
  qx::utils::StopWatch pvt_watch;
  std::uint32_t pvt_seconds = 0;
};
