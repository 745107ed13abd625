#include "Torrent/DownloadQueue.h"

#include <algorithm>
#include <climits>
#include <libtorrent/torrent_status.hpp>

namespace lt = libtorrent;

namespace qx::ptp {

void StartQueuedDownloads(const std::vector<lt::torrent_handle>& torrents, int places) {
  if (places < 0) places = INT_MAX;
  struct Waiting {
    lt::queue_position_t position;
    bool checked;  // its file was checked while it waited
    lt::torrent_handle handle;
  };
  std::vector<Waiting> waiting;
  int downloading = 0;
  for (const lt::torrent_handle& handle : torrents) {
    if (!handle.is_valid()) continue;
    const lt::torrent_status status = handle.status({});
    if (status.is_finished || status.errc) continue;
    if (status.flags & lt::torrent_flags::paused) {
      const bool checking = status.state == lt::torrent_status::checking_files ||
                            status.state == lt::torrent_status::checking_resume_data;
      waiting.push_back({status.queue_position, !checking, handle});
    } else {
      ++downloading;
    }
  }
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const Waiting& a, const Waiting& b) { return a.position < b.position; });
  for (Waiting& next : waiting) {
    if (downloading >= places) break;
    next.handle.resume();
    // Resumed alone, a torrent whose check is done connects only at the session's
    // next one-second pass; a check connects it as soon as it ends.
    if (next.checked) next.handle.force_recheck();
    ++downloading;
  }
}

}  // namespace qx::ptp
