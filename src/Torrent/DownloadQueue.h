#pragma once
// The session's download queue: a few torrents download at once, the others wait,
// paused, in the order they were added. libtorrent's own queue (auto-managed
// torrents) looks at most once a second, and a torrent it resumes connects its web
// seeds only at the session's next one-second pass: a small volume that took a
// third of a second left its place empty for the rest of the second. This queue
// starts the next torrent as soon as a place frees, connected at once.
#include <deque>
#include <libtorrent/torrent_handle.hpp>
#include <vector>

namespace qx::ptp {

class DownloadQueue {
 public:
  // A torrent added paused: it waits behind those added before it.
  void Add(const libtorrent::torrent_handle& handle);
  void Remove(const libtorrent::torrent_handle& handle);

  // Starts waiting torrents, first added first, while fewer than `places` of those
  // started are still downloading (below 0: no limit). A started torrent holds its
  // place until it has finished, has an error or is gone. A waiting torrent that is
  // complete already starts without taking a place. A torrent starts with a check
  // of its file (one checked while it waited is checked again, which reads what an
  // earlier run left of the file, usually nothing), after which libtorrent connects
  // its peers and web seeds at once.
  void StartNext(int places);

 private:
  std::deque<libtorrent::torrent_handle> pvt_waiting;
  std::vector<libtorrent::torrent_handle> pvt_started;
};

}  // namespace qx::ptp
