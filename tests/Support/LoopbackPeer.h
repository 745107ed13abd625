#pragma once
// A second libtorrent session on 127.0.0.1 for torrent tests and benchmarks: it
// seeds a torrent's file from a folder, or fetches it from the peers it is sent
// to. No DHT, local discovery or port mapping; web seeds only when asked.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "Support/LoopbackSessionOptions.h"
#include "Torrent/TorrentSessionSettings.h"

namespace qx::test {

class LoopbackPeer {
 public:
  struct Options {
    bool seed = true;  // the file is complete in the folder
    bool webSeeds = false;
    // The peer id's start; libtorrent's own ("-LT...-") unless given.
    std::string fingerprint;
    // Connections the peer opens go over uTP first (libtorrent's default), or over TCP only.
    bool outgoingUtp = true;
    // The session runs with a launcher's own settings (those of a session that may
    // upload, on 127.0.0.1 only) instead of libtorrent's defaults.
    bool launcherSettings = false;
  };

  LoopbackPeer(const std::filesystem::path& torrentFile, const std::filesystem::path& folder, Options options);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t Port() const { return pvt_port; }
  void ConnectTo(std::uint16_t port);
  libtorrent::torrent_status Status() const;
  std::vector<libtorrent::peer_info> Peers() const;
  // Waits for the state (seeding, finished); false when it did not come in time.
  bool WaitFor(libtorrent::torrent_status::state_t state, std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<libtorrent::session> pvt_session;
  libtorrent::torrent_handle pvt_torrent;
  std::uint16_t pvt_port = 0;
  // The port ConnectTo dialled; 0 before.
  std::uint16_t pvt_dialed = 0;
};

// A port of 127.0.0.1 that nothing listens on just now.
std::uint16_t FreeLoopbackPort();

}  // namespace qx::test
