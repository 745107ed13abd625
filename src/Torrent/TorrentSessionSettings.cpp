#include "Torrent/TorrentSessionSettings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>
#include <limits>

#include "Platform/System.h"
#include "Torrent/WebSeedUrls.h"

namespace lt = libtorrent;

namespace qx::ptp {

SessionOptions SessionOptionsFromEnvironment() {
  SessionOptions options;
  options.ssrfMitigation = platform::GetEnvironmentText(kLocalWebSeedsVariable) != "1";
  return options;
}

std::string ListenInterfaces(std::int32_t port, const std::string& address) {
  const std::string p = std::to_string(port);
  if (!address.empty()) return address + ":" + p;
  return "0.0.0.0:" + p + ",[::]:" + p;
}

lt::settings_pack BuildSessionSettings(std::int32_t port, bool forbidUpload, std::int32_t connectionsLimit,
                                       const SessionOptions& options, bool freshSession) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::user_agent, kUserAgent);
  // The peer id starts "-QX0GJ0-": other launchers are recognised by the letters.
  pack.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("QX", 0, 16, 19, 0));
  pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(
                                                  lt::alert_category::error | lt::alert_category::peer |
                                                  lt::alert_category::storage | lt::alert_category::status)));
  pack.set_str(lt::settings_pack::listen_interfaces, ListenInterfaces(port, options.listenAddress));

  pack.set_bool(lt::settings_pack::announce_to_all_trackers, true);
  pack.set_bool(lt::settings_pack::announce_to_all_tiers, true);
  // A fixed number of upload slots (no automatic slots).
  pack.set_int(lt::settings_pack::choking_algorithm, lt::settings_pack::fixed_slots_choker);
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  pack.set_int(lt::settings_pack::min_announce_interval, 30);
  pack.set_int(lt::settings_pack::local_service_announce_interval, 30);
  pack.set_bool(lt::settings_pack::close_redundant_connections, true);
  pack.set_int(lt::settings_pack::max_rejects, 10);
  pack.set_int(lt::settings_pack::file_pool_size, 20);
  pack.set_int(lt::settings_pack::request_timeout, 10);
  pack.set_int(lt::settings_pack::peer_timeout, 20);
  pack.set_int(lt::settings_pack::inactivity_timeout, 20);
  pack.set_int(lt::settings_pack::active_limit, 2000);
  pack.set_int(lt::settings_pack::active_seeds, 2000);
  pack.set_int(lt::settings_pack::send_buffer_watermark, 5 * 1024 * 1024);
  pack.set_int(lt::settings_pack::max_failcount, 2);
  pack.set_int(lt::settings_pack::urlseed_wait_retry, 60);
  pack.set_bool(lt::settings_pack::ban_web_seeds, false);
  pack.set_bool(lt::settings_pack::smooth_connects, false);
  pack.set_int(lt::settings_pack::connections_limit, connectionsLimit);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
  pack.set_bool(lt::settings_pack::enable_incoming_utp, true);
  pack.set_bool(lt::settings_pack::rate_limit_ip_overhead, false);
  // Every web seed of a torrent gets its connection: the update answer decides how
  // many connections a server sees per volume (its numbered addresses, or the seed
  // count's copies). Servers limit each connection, so the copies add up.
  pack.set_int(lt::settings_pack::max_web_seed_connections, std::numeric_limits<int>::max());
  // A web seed asks for 1 MiB (or a piece, when larger) at a time instead of
  // libtorrent's 16 MiB: the connections to one volume share it out evenly and end
  // together. With 16 MiB ranges a volume was one or two ranges, the other
  // connections had nothing left from the start and fetched single blocks that a
  // range in flight was bringing anyway (half as many bytes again asked for), and a
  // range still running when the volume was complete was cut off.
  pack.set_int(lt::settings_pack::urlseed_max_request_bytes, 1024 * 1024);
  pack.set_bool(lt::settings_pack::ssrf_mitigation, options.ssrfMitigation);
  // Bandwidth is handed out every tick: shorter ticks keep a fast web seed busy
  // (loopback volumes arrive about a third faster than with libtorrent's 500 ms).
  pack.set_int(lt::settings_pack::tick_interval, 100);
  // Disk: plain reads and writes on every file, never mapped ones; two threads
  // that write and two that hash.
  pack.set_int(lt::settings_pack::disk_write_mode, lt::settings_pack::always_pwrite);
  pack.set_int(lt::settings_pack::mmap_file_size_cutoff, std::numeric_limits<int>::max());
  pack.set_int(lt::settings_pack::aio_threads, 2);
  pack.set_int(lt::settings_pack::hashing_threads, 2);
  // A connection stops reading its socket while more than this waits for the disk
  // threads; libtorrent's 1 MiB is a few milliseconds of a fast web seed, so every
  // hiccup of a write or a hash stalled the stream.
  pack.set_int(lt::settings_pack::max_queued_disk_bytes, 16 * 1024 * 1024);
  // A receive buffer of 1 MiB per connection (the window a server may send ahead):
  // enough for a distant server's connection of 20 MiB/s at 50 ms. Larger ones (4 MiB,
  // or the system's own growth of it) let a server on this machine run megabytes
  // ahead of the network thread, and what it then reads has left the processor's
  // caches: three connections to one volume came at about two thirds of one
  // connection's speed, at a third more processor time per byte.
  pack.set_int(lt::settings_pack::recv_socket_buffer_size, 1024 * 1024);

  if (forbidUpload) {
    // No upload slots, and no pieces offered to choked peers either.
    pack.set_int(lt::settings_pack::unchoke_slots_limit, 0);
    pack.set_int(lt::settings_pack::allowed_fast_set_size, 0);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    if (freshSession) {
      pack.set_bool(lt::settings_pack::enable_dht, false);
      pack.set_bool(lt::settings_pack::enable_upnp, false);
      pack.set_bool(lt::settings_pack::enable_natpmp, false);
    }
  } else {
    lt::settings_pack defaults = lt::default_settings();
    pack.set_int(lt::settings_pack::unchoke_slots_limit, defaults.get_int(lt::settings_pack::unchoke_slots_limit));
    pack.set_int(lt::settings_pack::allowed_fast_set_size,
                 defaults.get_int(lt::settings_pack::allowed_fast_set_size));
    pack.set_bool(lt::settings_pack::use_dht_as_fallback, false);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, kDhtBootstrapNodes);
    pack.set_bool(lt::settings_pack::enable_dht, options.dht);
    pack.set_bool(lt::settings_pack::enable_lsd, options.localServiceDiscovery);
    pack.set_bool(lt::settings_pack::enable_upnp, options.upnp);
    pack.set_bool(lt::settings_pack::enable_natpmp, options.natpmp);
  }
  return pack;
}

}  // namespace qx::ptp
