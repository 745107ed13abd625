/*
 * Keeps a set of banned addresses beside a queue of reports: tainting adds to both, while taking
 * or forgetting empties only the queue.
 */
#include "Torrent/PeerBans.h"

#include <utility>

namespace qx::ptp {

void PeerBanList::Taint(std::int32_t torrent, const libtorrent::address& address) {
  {
    std::lock_guard guard(pvt_mutex);
    const bool banned = pvt_banned.insert(address).second;
    pvt_any.store(true);
    pvt_news.push_back({torrent, address.to_string(), banned});
  }
  // Runs after the guard's block has ended, so the callback may itself call Take without
  // deadlocking.
  if (pvt_posted) pvt_posted();
}

bool PeerBanList::IsBanned(const libtorrent::address& address) const {
  if (!pvt_any.load()) return false;
  std::lock_guard guard(pvt_mutex);
  return pvt_banned.count(address) != 0;
}

std::vector<PeerTaint> PeerBanList::Take() {
  std::lock_guard guard(pvt_mutex);
  return std::exchange(pvt_news, {});
}

void PeerBanList::ForgetNews() {
  std::lock_guard guard(pvt_mutex);
  pvt_news.clear();
}

}  // namespace qx::ptp
