#pragma once
// The session's download queue: a few torrents download at once, the others wait,
// paused, in the order they were added. libtorrent's own queue (auto-managed
// torrents) looks at most once a second, and a torrent it resumes connects its web
// seeds only at the session's next one-second pass: a small volume that took a
// third of a second left its place empty for the rest of the second. This queue
// starts the next torrent as soon as a place frees, connected at once.
#include <libtorrent/torrent_handle.hpp>
#include <vector>

namespace qx::ptp {

// Starts paused torrents, first in the queue first, until `places` of them are
// downloading; `places` below 0 means no limit. Every torrent that runs and has not
// finished counts as downloading; finished torrents and those with an error are
// left alone. A torrent starts with a check of its file (one that waited after its
// first check is checked again: it has nothing yet, so the check finds nothing to
// read), after which libtorrent connects its peers and web seeds at once.
void StartQueuedDownloads(const std::vector<libtorrent::torrent_handle>& torrents, int places);

}  // namespace qx::ptp
