#pragma once
// The settings the torrent session starts with, mapped onto libtorrent 2.0's
// settings pack, and the switches that decide what the session may do beyond the
// machine (tests turn those off: they send traffic to other hosts).
#include <cstdint>
#include <functional>
#include <string>

#include <libtorrent/settings_pack.hpp>

namespace qx::ptp {

struct SessionOptions {
  bool dht = true;
  // Off: with libtorrent 2.0.8, a session that hears another session on the same
  // machine announce a torrent by local service discovery while it starts its own
  // torrents can crash (an access violation inside libtorrent). Several launchers
  // updating at once on one machine met it in about one run in ten; with local
  // service discovery off, none did.
  bool localServiceDiscovery = false;
  bool upnp = true;
  bool natpmp = true;
  // libtorrent refuses web seeds on local addresses whose URL has a query; the
  // numbered web seeds have one, so a service on this machine needs it off.
  bool ssrfMitigation = true;
  // The address to listen on; empty for every interface.
  std::string listenAddress;
  // Called once, just before the first Init makes the libtorrent session: where the
  // program that owns the session sets what the session needs of the whole process
  // (the launcher: how its heap keeps freed memory). Empty: nothing.
  std::function<void()> beforeFirstSession;
};

inline constexpr char kUserAgent[] = "qx::ptp::Torrents/1.1 libtorrent/0.16.19.0";
// The DHT bootstrap routers with their own ports.
inline constexpr char kDhtBootstrapNodes[] =
    "router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881,dht.aelitis.com:6881";

// Set to "1", this environment variable lets an update service on this machine
// serve as web seed (libtorrent's protection against requests to local addresses
// is turned off). For testing the launcher against a local service; off otherwise.
inline constexpr char kLocalWebSeedsVariable[] = "QX_LOCAL_WEB_SEEDS";

// The options of a launcher run: everything on, and the protection off only when
// the environment asks for local web seeds.
SessionOptions SessionOptionsFromEnvironment();

// "0.0.0.0:port,[::]:port", or "address:port" when an address is given.
std::string ListenInterfaces(std::int32_t port, const std::string& address);

// The settings of one start. A fresh session gets every switch stated; a running one
// is only told what this start changes, so that a start with upload forbidden
// leaves the DHT of an earlier start running.
libtorrent::settings_pack BuildSessionSettings(std::int32_t port, bool forbidUpload, std::int32_t connectionsLimit,
                                               const SessionOptions& options, bool freshSession);

}  // namespace qx::ptp
