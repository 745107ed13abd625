#include "App/TorrentSession.h"

#include "Torrent/TorrentSessionSettings.h"

namespace qx::app {

ptp::Torrents& TorrentSession() {
  static ptp::Torrents session(ptp::SessionOptionsFromEnvironment());
  return session;
}

}  // namespace qx::app
