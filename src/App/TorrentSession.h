#pragma once
// The process's one torrent session, with the launcher's options: everything on,
// and web seeds on this machine only when the environment asks for them. Made among
// the process objects; the update activities get it as an input.
#include "Torrent/Torrents.h"

namespace qx::app {

ptp::Torrents& TorrentSession();

}  // namespace qx::app
