/*
 * Sums what the connections report, per torrent and web seed URL, under one mutex, since writer
 * and reader are on different threads.
 */
#include "Torrent/WebSeedProgress.h"

namespace qx::ptp {

void WebSeedProgressTable::Add(std::int32_t torrent, const std::string& url, const WebSeedProgress& more) {
  std::lock_guard guard(pvt_mutex);
  // The first report creates a zeroed entry, so connections that share a URL, at once or one after
  // another, add to one sum.
  WebSeedProgress& seed = pvt_torrents[torrent][url];
  seed.received += more.received;
  seed.passedPieces += more.passedPieces;
  seed.owedSeconds += more.owedSeconds;
}

std::map<std::string, WebSeedProgress> WebSeedProgressTable::Of(std::int32_t torrent) const {
  std::lock_guard guard(pvt_mutex);
  const auto found = pvt_torrents.find(torrent);
  return found == pvt_torrents.end() ? std::map<std::string, WebSeedProgress>{} : found->second;
}

void WebSeedProgressTable::Forget(std::int32_t torrent) {
  std::lock_guard guard(pvt_mutex);
  pvt_torrents.erase(torrent);
}

void WebSeedProgressTable::Clear() {
  std::lock_guard guard(pvt_mutex);
  pvt_torrents.clear();
}

}  // namespace qx::ptp
