#include "Stats/StatisticsTransfer.h"

namespace stats {
namespace {

constexpr long kLowSpeedTimeSeconds = 60;

}  // namespace

CURLcode RunStatisticsTransfer(qx::http::transfer_options options, const ShutdownWatch& watch) {
  options.headers.insert(options.headers.begin(), {"Content-Type: application/xml;charset=UTF-8",
                                                   "Accept: text/html, text/xml, text/*, */*"});
  // A server that takes the request and never answers must not keep the thread.
  options.low_speed_time = kLowSpeedTimeSeconds;
  qx::http::transfer_events events;
  events.canceled = [&watch] { return watch.ShouldAbort(); };
  qx::http::curl_transfer transfer;
  const CURLcode prepared = transfer.prepare(options, std::move(events));
  return prepared == CURLE_OK ? transfer.run() : prepared;
}

}  // namespace stats
