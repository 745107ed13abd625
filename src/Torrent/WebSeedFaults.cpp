/*
 * Judges from a closed connection's error and counters whether its web seed was at fault, and
 * keeps such faults until they are taken. Post, Take and Forget share one list under one mutex,
 * because faults arrive on libtorrent's network thread and are read on another. The order in a run
 * is judge, post, wake, take.
 */
#include "Torrent/WebSeedFaults.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <libtorrent/error_code.hpp>

namespace lt = libtorrent;

namespace qx::ptp {

namespace {

// The server ended the connection, or left it silent for too long.
bool IsCutOff(const lt::error_code& error) {
  namespace asio = boost::asio::error;
  // Error codes are equal only when value and category both match, so asio's timeout and
  // libtorrent's own need separate entries.
  for (const lt::error_code cut :
       {lt::error_code(asio::eof), lt::error_code(asio::connection_reset), lt::error_code(asio::connection_aborted),
        lt::error_code(asio::broken_pipe), lt::error_code(asio::timed_out), lt::error_code(lt::errors::timed_out),
        lt::error_code(lt::errors::timed_out_inactivity), lt::error_code(lt::errors::timed_out_no_request)}) {
    if (error == cut) return true;
  }
  return false;
}

}  // namespace

std::optional<WebSeedFault::Kind> FaultOfClosedWebSeed(const lt::error_code& error, std::uint64_t failedPieces,
                                                       std::int64_t owedBytes) {
  if (error == lt::error_code(lt::errors::too_many_corrupt_pieces) && failedPieces > 0) {
    return WebSeedFault::Kind::WrongData;
  }
  if (error == lt::error_code(lt::errors::invalid_range)) return WebSeedFault::Kind::WrongRange;
  // An end of file with 16384 bytes owed is a ShortAnswer; with 0 owed it is a normal close.
  if (owedBytes > 0 && IsCutOff(error)) return WebSeedFault::Kind::ShortAnswer;
  return std::nullopt;
}

void WebSeedFaultQueue::Post(WebSeedFault fault) {
  {
    std::lock_guard guard(pvt_mutex);
    pvt_faults.push_back(std::move(fault));
  }
  // Runs after the guard's block has ended, so the callback may call Take without deadlocking on
  // the mutex.
  if (pvt_posted) pvt_posted();
}

std::vector<WebSeedFault> WebSeedFaultQueue::Take() {
  std::lock_guard guard(pvt_mutex);
  std::vector<WebSeedFault> taken;
  taken.swap(pvt_faults);
  return taken;
}

void WebSeedFaultQueue::Forget(std::int32_t torrent) {
  std::lock_guard guard(pvt_mutex);
  std::erase_if(pvt_faults, [torrent](const WebSeedFault& fault) { return fault.torrent == torrent; });
}

}  // namespace qx::ptp
