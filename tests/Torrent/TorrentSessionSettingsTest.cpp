/*
 * Checks the libtorrent settings pack built for a session from a listen port, an upload ban, a
 * connection limit, a set of options and a flag for a fresh start. The tests read the pack back by
 * setting name and start no session, so no port is opened. Tables of cases hold the expected
 * values, and the setting name or the case is attached to each failure in them. The last test
 * covers the step before, where the options come from the environment. It changes the process
 * environment and clears its variable again at the end.
 */
#include "Torrent/TorrentSessionSettings.h"
#include "Torrent/WebSeedUrls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include <libtorrent/alert.hpp>

namespace {

namespace lt = libtorrent;
using qx::ptp::BuildSessionSettings;
using qx::ptp::SessionOptions;

TEST(TorrentSessionSettingsTest, ListenInterfaces) {
  // An empty address listens on every interface, IPv4 and IPv6, with the port repeated for both. A
  // given address stands alone, and port 0 leaves the choice of a free port to the system.
  EXPECT_EQ(qx::ptp::ListenInterfaces(6881, ""), "0.0.0.0:6881,[::]:6881");
  EXPECT_EQ(qx::ptp::ListenInterfaces(0, "127.0.0.1"), "127.0.0.1:0");
}

TEST(TorrentSessionSettingsTest, WhatEveryStartSets) {
  const lt::settings_pack pack = BuildSessionSettings(7000, false, 150, SessionOptions{}, true);
  EXPECT_EQ(pack.get_str(lt::settings_pack::user_agent), "qx::ptp::Torrents/1.1 libtorrent/0.16.19.0");
  EXPECT_EQ(pack.get_str(lt::settings_pack::peer_fingerprint), "-QX0GJ0-");
  EXPECT_EQ(pack.get_str(lt::settings_pack::listen_interfaces), "0.0.0.0:7000,[::]:7000");
  EXPECT_EQ(pack.get_int(lt::settings_pack::connections_limit), 150);
  // The mask is compared as a whole, so one category too many fails as well as one missing. Both
  // sides are cast to the same unsigned type because the pack stores the flags as a plain int.
  EXPECT_EQ(static_cast<std::uint32_t>(pack.get_int(lt::settings_pack::alert_mask)),
            static_cast<std::uint32_t>(lt::alert_category::error | lt::alert_category::peer |
                                       lt::alert_category::storage | lt::alert_category::status));
  const struct {
    int name;
    int value;
  } ints[] = {
      {lt::settings_pack::choking_algorithm, lt::settings_pack::fixed_slots_choker},
      {lt::settings_pack::min_announce_interval, 30},
      {lt::settings_pack::local_service_announce_interval, 30},
      {lt::settings_pack::max_rejects, 10},
      {lt::settings_pack::file_pool_size, 20},
      {lt::settings_pack::request_timeout, 10},
      {lt::settings_pack::peer_timeout, 20},
      {lt::settings_pack::inactivity_timeout, 20},
      {lt::settings_pack::active_limit, 2000},
      {lt::settings_pack::active_seeds, 2000},
      {lt::settings_pack::send_buffer_watermark, 5242880},
      {lt::settings_pack::max_failcount, 2},
      {lt::settings_pack::urlseed_wait_retry, 60},
      // The connections to one volume share it out in small ranges.
      {lt::settings_pack::urlseed_max_request_bytes, 1024 * 1024},
      // Volumes are never mapped into memory.
      {lt::settings_pack::disk_write_mode, lt::settings_pack::always_pwrite},
      {lt::settings_pack::mmap_file_size_cutoff, std::numeric_limits<int>::max()},
  };
  for (const auto& c : ints) EXPECT_EQ(pack.get_int(c.name), c.value) << lt::name_for_setting(c.name);
  const struct {
    int name;
    bool value;
  } bools[] = {
      {lt::settings_pack::announce_to_all_trackers, true}, {lt::settings_pack::announce_to_all_tiers, true},
      {lt::settings_pack::allow_multiple_connections_per_ip, true}, {lt::settings_pack::close_redundant_connections, true},
      {lt::settings_pack::ban_web_seeds, false}, {lt::settings_pack::smooth_connects, false},
      {lt::settings_pack::enable_outgoing_utp, true}, {lt::settings_pack::enable_incoming_utp, true},
      {lt::settings_pack::rate_limit_ip_overhead, false}, {lt::settings_pack::ssrf_mitigation, true},
  };
  for (const auto& c : bools) EXPECT_EQ(pack.get_bool(c.name), c.value) << lt::name_for_setting(c.name);
  // libtorrent's three downloads at once (the download queue's places), no more.
  EXPECT_FALSE(pack.has_val(lt::settings_pack::active_downloads));
  // The pack leaves this setting out, so the library's own default applies. Pinning that default
  // here makes a libtorrent upgrade that changes it fail the test.
  EXPECT_EQ(lt::default_settings().get_int(lt::settings_pack::active_downloads), 3);
  // Every web seed of a torrent gets a connection, the numbered copies of several
  // servers too.
  EXPECT_GE(pack.get_int(lt::settings_pack::max_web_seed_connections), 4 * qx::ptp::kMaxSeedCopies);
}

TEST(TorrentSessionSettingsTest, DhtRoutersKeepTheirOwnPorts) {
  // With 7000 and 40000, a router port that followed the listen port would show up as a mismatch;
  // 6881 alone could not tell the two apart.
  for (const std::int32_t port : {6881, 7000, 40000}) {
    const lt::settings_pack pack = BuildSessionSettings(port, false, 200, SessionOptions{}, false);
    const std::string nodes = pack.get_str(lt::settings_pack::dht_bootstrap_nodes);
    EXPECT_EQ(nodes, qx::ptp::kDhtBootstrapNodes);
    std::size_t routers = 0;
    // Walks the comma-separated list, counting one router a round. The last node has no comma
    // after it, so find gives npos and min cuts that to the length. For "a:6881,b:6881" (13
    // characters) start goes 0, 7, 14, and 14 ends the loop with two routers.
    for (std::size_t start = 0; start < nodes.size(); ++routers) {
      const std::size_t end = std::min(nodes.find(',', start), nodes.size());
      const std::string node = nodes.substr(start, end - start);
      // The port is what follows the last colon. A node without a colon is compared whole and
      // fails, since npos + 1 wraps to 0.
      EXPECT_EQ(node.substr(node.rfind(':') + 1), "6881") << node << " with listen port " << port;
      start = end + 1;
    }
    EXPECT_EQ(routers, 4u);
  }
}

TEST(TorrentSessionSettingsTest, UploadAllowedOrForbidden) {
  const struct {
    bool forbid, fresh;
    int unchokeSlots, allowedFast;
    // -1: the setting is left as it is.
    int dht, lsd, upnp, natpmp;
  } cases[] = {
      // Local service discovery stays off (a libtorrent crash when another
      // session on the machine announces the same torrent).
      {false, true, 8, 5, 1, 0, 1, 1},
      {false, false, 8, 5, 1, 0, 1, 1},
      {true, true, 0, 0, 0, 0, 0, 0},
      // A forbidding start after an allowing one stops local discovery only.
      {true, false, 0, 0, -1, 0, -1, -1},
  };
  for (const auto& c : cases) {
    const lt::settings_pack pack = BuildSessionSettings(6881, c.forbid, 200, SessionOptions{}, c.fresh);
    // Gives 1 for on, 0 for off and -1 for absent. get_bool also answers false for a setting the
    // pack lacks, so has_val has to be asked first: in the last case DHT is absent (-1) while
    // local discovery is set to off (0).
    const auto switchOf = [&pack](int name) { return pack.has_val(name) ? (pack.get_bool(name) ? 1 : 0) : -1; };
    SCOPED_TRACE(testing::Message() << "forbid " << c.forbid << ", fresh " << c.fresh);
    EXPECT_EQ(pack.get_int(lt::settings_pack::unchoke_slots_limit), c.unchokeSlots);
    EXPECT_EQ(pack.get_int(lt::settings_pack::allowed_fast_set_size), c.allowedFast);
    EXPECT_EQ(switchOf(lt::settings_pack::enable_dht), c.dht);
    EXPECT_EQ(switchOf(lt::settings_pack::enable_lsd), c.lsd);
    EXPECT_EQ(switchOf(lt::settings_pack::enable_upnp), c.upnp);
    EXPECT_EQ(switchOf(lt::settings_pack::enable_natpmp), c.natpmp);
    // The bootstrap nodes depend on the upload ban alone; a fresh start makes no difference to
    // them.
    EXPECT_EQ(pack.has_val(lt::settings_pack::dht_bootstrap_nodes), !c.forbid);
    if (!c.forbid) {
      EXPECT_FALSE(pack.get_bool(lt::settings_pack::use_dht_as_fallback));
    }
  }
}

TEST(TorrentSessionSettingsTest, OptionsTurnOffWhatLeavesTheMachine) {
  SessionOptions options;
  options.dht = options.localServiceDiscovery = options.upnp = options.natpmp = options.ssrfMitigation = false;
  options.listenAddress = "127.0.0.1";
  const lt::settings_pack pack = BuildSessionSettings(6881, false, 200, options, true);
  for (const int name : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd, lt::settings_pack::enable_upnp,
                         lt::settings_pack::enable_natpmp, lt::settings_pack::ssrf_mitigation}) {
    EXPECT_FALSE(pack.get_bool(name)) << lt::name_for_setting(name);
  }
  // The address from the options replaces both wildcard entries, so nothing listens on IPv6 here.
  EXPECT_EQ(pack.get_str(lt::settings_pack::listen_interfaces), "127.0.0.1:6881");
}

// Of the values tried, "1" alone lifts the protection; "0" and "yes" keep it, so being set is not
// enough.
TEST(TorrentSessionSettingsTest, OnlyTheEnvironmentAllowsLocalWebSeeds) {
  const struct {
    const char* value;  // null: not set
    bool protection;
  } cases[] = {{nullptr, true}, {"1", false}, {"0", true}, {"yes", true}};
  // The environment outlives a round, so each case sets or clears the variable before the options
  // are read. The unset case clears it explicitly too, in case the test was started with it set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    if (c.value) {
      ::setenv(qx::ptp::kLocalWebSeedsVariable, c.value, 1);
    } else {
      ::unsetenv(qx::ptp::kLocalWebSeedsVariable);
    }
    const SessionOptions options = qx::ptp::SessionOptionsFromEnvironment();
    EXPECT_EQ(options.ssrfMitigation, c.protection);
    EXPECT_TRUE(options.dht && options.upnp && options.natpmp);
    // Local discovery is off in the options already, which agrees with the 0 expected for it in
    // every upload case above.
    EXPECT_FALSE(options.localServiceDiscovery);
    EXPECT_TRUE(options.listenAddress.empty());
  }
  ::unsetenv(qx::ptp::kLocalWebSeedsVariable);
}

}  // namespace
