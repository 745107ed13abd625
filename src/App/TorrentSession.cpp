/*
 * Builds the torrent session on the first call, from the environment's options and a hook that
 * sets up the heap.
 */
#include "App/TorrentSession.h"

#include "Torrent/TorrentSessionSettings.h"

namespace qx::app {

ptp::Torrents& TorrentSession() {
  static ptp::Torrents session([] {
    ptp::SessionOptions options = ptp::SessionOptionsFromEnvironment();
    options.beforeFirstSession = &KeepFreedMemoryForTorrents;
    return options;
  }());
  return session;
}

}  // namespace qx::app
