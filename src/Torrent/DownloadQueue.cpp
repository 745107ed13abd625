#include "Torrent/DownloadQueue.h"

#include <algorithm>
#include <climits>
#include <libtorrent/torrent_status.hpp>
#include <utility>

namespace lt = libtorrent;

namespace qx::ptp {

void StartQueuedDownloads(const std::vector<lt::torrent_handle>& torrents, int places) {
  if (places < 0) places = INT_MAX;
  std::vector<std::pair<lt::queue_position_t, lt::torrent_handle>> waiting;
  int downloading = 0;
  for (const lt::torrent_handle& handle : torrents) {
    if (!handle.is_valid()) continue;
    const lt::torrent_status status = handle.status({});
    if (status.is_finished || status.errc) continue;
    if (status.flags & lt::torrent_flags::paused) {
      waiting.emplace_back(status.queue_position, handle);
    } else {
      ++downloading;
    }
  }
  std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, handle] : waiting) {
    if (downloading >= places) break;
    handle.resume();
    handle.force_recheck();
    ++downloading;
  }
}

}  // namespace qx::ptp
