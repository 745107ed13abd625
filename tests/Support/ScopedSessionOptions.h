#pragma once
// The torrent session's switches for a test: the process's one session applies
// them at its next start and keeps them for every start after, so a test sets
// its own and the earlier ones come back when it ends.
#include "Torrent/Torrents.h"

namespace qx::test {

// Nothing reaches beyond the machine, and web seeds on 127.0.0.1 are allowed.
inline ptp::SessionOptions LoopbackSessionOptions() {
  ptp::SessionOptions options;
  options.dht = options.localServiceDiscovery = options.upnp = options.natpmp = false;
  options.ssrfMitigation = false;
  options.listenAddress = "127.0.0.1";
  return options;
}

class ScopedSessionOptions {
 public:
  explicit ScopedSessionOptions(const ptp::SessionOptions& options = LoopbackSessionOptions())
      : pvt_previous(ptp::Torrents::Instance().GetSessionOptions()) {
    ptp::Torrents::Instance().SetSessionOptions(options);
  }
  ~ScopedSessionOptions() { ptp::Torrents::Instance().SetSessionOptions(pvt_previous); }
  ScopedSessionOptions(const ScopedSessionOptions&) = delete;
  ScopedSessionOptions& operator=(const ScopedSessionOptions&) = delete;

 private:
  ptp::SessionOptions pvt_previous;
};

}  // namespace qx::test
