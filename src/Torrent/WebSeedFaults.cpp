#include "Torrent/WebSeedFaults.h"

#include <algorithm>
#include <libtorrent/error_code.hpp>

namespace lt = libtorrent;

namespace qx::ptp {

std::optional<WebSeedFault::Kind> FaultOfClosedWebSeed(const lt::error_code& error, std::uint64_t failedPieces) {
  if (error == lt::error_code(lt::errors::too_many_corrupt_pieces) && failedPieces > 0) {
    return WebSeedFault::Kind::WrongData;
  }
  if (error == lt::error_code(lt::errors::invalid_range)) return WebSeedFault::Kind::WrongRange;
  return std::nullopt;
}

void WebSeedFaultQueue::Post(WebSeedFault fault) {
  {
    std::lock_guard guard(pvt_mutex);
    pvt_faults.push_back(std::move(fault));
  }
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
