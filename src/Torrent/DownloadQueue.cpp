#include "Torrent/DownloadQueue.h"

#include <algorithm>
#include <climits>
#include <libtorrent/torrent_status.hpp>

namespace lt = libtorrent;

namespace qx::ptp {
namespace {

// Running and not finished, or waiting its turn to: it needs a place.
bool NeedsPlace(const lt::torrent_status& status) { return !status.is_finished && !status.errc; }

void Start(const lt::torrent_handle& handle, const lt::torrent_status& status) {
  handle.resume();
  // Resumed alone, a torrent whose check is done connects only at the session's
  // next one-second pass; a check connects it as soon as it ends.
  const bool checking = status.state == lt::torrent_status::checking_files ||
                        status.state == lt::torrent_status::checking_resume_data;
  if (!checking) handle.force_recheck();
}

}  // namespace

void DownloadQueue::Add(const lt::torrent_handle& handle) { pvt_waiting.push_back(handle); }

void DownloadQueue::Remove(const lt::torrent_handle& handle) {
  pvt_waiting.erase(std::remove(pvt_waiting.begin(), pvt_waiting.end(), handle), pvt_waiting.end());
  pvt_started.erase(std::remove(pvt_started.begin(), pvt_started.end(), handle), pvt_started.end());
}

void DownloadQueue::StartNext(int places) {
  const std::size_t limit = places < 0 ? SIZE_MAX : static_cast<std::size_t>(places);
  pvt_started.erase(std::remove_if(pvt_started.begin(), pvt_started.end(),
                                   [](const lt::torrent_handle& handle) {
                                     return !handle.is_valid() || !NeedsPlace(handle.status({}));
                                   }),
                    pvt_started.end());
  while (pvt_started.size() < limit && !pvt_waiting.empty()) {
    const lt::torrent_handle next = pvt_waiting.front();
    pvt_waiting.pop_front();
    if (!next.is_valid()) continue;
    const lt::torrent_status status = next.status({});
    Start(next, status);
    if (NeedsPlace(status)) pvt_started.push_back(next);
  }
}

}  // namespace qx::ptp
