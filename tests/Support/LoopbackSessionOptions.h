#pragma once
// The torrent session's switches for tests: each test makes its own session with them.
#include "Torrent/TorrentSessionSettings.h"

namespace qx::test {

// Nothing reaches beyond the machine, and web seeds on 127.0.0.1 are allowed.
inline ptp::SessionOptions LoopbackSessionOptions() {
  ptp::SessionOptions options;
  options.dht = options.localServiceDiscovery = options.upnp = options.natpmp = false;
  options.ssrfMitigation = false;
  options.listenAddress = "127.0.0.1";
  return options;
}

}  // namespace qx::test
