/*
 * Builds a libtorrent session bound to loopback and adds one torrent to it, either as a seed or as
 * a downloader. The constructor picks the port first, because the settings name it, then applies
 * the options over whichever base settings were chosen. With discovery off, a downloader gets its
 * peers through ConnectTo, and WaitFor then polls the torrent's state.
 */
#include "Support/LoopbackPeer.h"

#include "Support/WaitFor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <stdexcept>

#include "Torrent/TorrentSessionSettings.h"

namespace lt = libtorrent;

namespace qx::test {
namespace {

// The connections limit a launcher starts with by default.
constexpr std::int32_t kLauncherConnectionsLimit = 200;

}  // namespace

std::uint16_t FreeLoopbackPort() {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port. The acceptor closes on return, so the port is not
  // reserved and should be used soon.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

LoopbackPeer::LoopbackPeer(const std::filesystem::path& torrentFile, const std::filesystem::path& folder,
                           Options options) {
  pvt_port = FreeLoopbackPort();
  lt::settings_pack settings;
  if (options.launcherSettings) {
    settings = qx::ptp::BuildSessionSettings(pvt_port, false, kLauncherConnectionsLimit, LoopbackSessionOptions(), true);
  } else {
    for (const auto feature : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                               lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp}) {
      settings.set_bool(feature, false);
    }
    settings.set_bool(lt::settings_pack::ssrf_mitigation, false);
    settings.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    settings.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + std::to_string(pvt_port));
  }
  // From here on the settings apply to both branches, overriding what the launcher's own settings
  // chose. An alert mask of 0 turns off the alert categories, as nothing here reads alerts.
  settings.set_int(lt::settings_pack::alert_mask, 0);
  if (!options.fingerprint.empty()) settings.set_str(lt::settings_pack::peer_fingerprint, options.fingerprint);
  settings.set_bool(lt::settings_pack::enable_outgoing_utp, options.outgoingUtp);
  pvt_session = std::make_unique<lt::session>(lt::session_params(settings));

  auto info = std::make_shared<lt::torrent_info>(torrentFile.string());
  if (!options.webSeeds) info->set_web_seeds({});
  lt::add_torrent_params params;
  params.ti = std::move(info);
  params.save_path = folder.string();
  // libtorrent sets both flags by default. Clearing them starts the torrent at once and keeps the
  // session's queueing from pausing it.
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  // Seed mode takes the files as complete without a full check at the start, so the folder must
  // really hold them.
  if (options.seed) params.flags |= lt::torrent_flags::seed_mode;
  pvt_torrent = pvt_session->add_torrent(std::move(params));
}

LoopbackPeer::~LoopbackPeer() = default;

void LoopbackPeer::ConnectTo(std::uint16_t port) {
  // Remembered for the redial in WaitFor; a later call replaces it, so only the last port is
  // dialled again.
  pvt_dialed = port;
  pvt_torrent.connect_peer({lt::make_address("127.0.0.1"), port});
}

lt::torrent_status LoopbackPeer::Status() const { return pvt_torrent.status(); }

std::vector<lt::peer_info> LoopbackPeer::Peers() const {
  std::vector<lt::peer_info> peers;
  pvt_torrent.get_peer_info(peers);
  return peers;
}

bool LoopbackPeer::WaitFor(lt::torrent_status::state_t state, std::chrono::milliseconds timeout) {
  auto redial = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Qualified because the member of the same name hides the free function.
  return qx::test::WaitFor(
      [&] {
        // The state must match exactly: a torrent that is already seeding does not satisfy a wait
        // for finished.
        if (Status().state == state) return true;
        // A connection attempt that timed out on a busy machine is not tried again by
        // the session (no tracker, no DHT here): dial once more while no peer is there.
        if (pvt_dialed != 0 && std::chrono::steady_clock::now() >= redial) {
          if (Peers().empty()) pvt_torrent.connect_peer({lt::make_address("127.0.0.1"), pvt_dialed});
          // The next attempt is put off by two seconds whether or not a dial was needed, so a
          // pending connection gets time to appear among the peers.
          redial = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        }
        return false;
      },
      timeout);
}

}  // namespace qx::test
