/*
 * Checks, with plain values and no session, the functions that turn libtorrent's states, peer
 * flags, peer sources and byte counts into the words and columns of a status dump. Each test walks
 * a table of inputs and expected texts, or changes a single peer step by step. The texts are
 * compared whole, so a change of wording, column order or rounding fails here.
 */
#include "Torrent/TorrentStatusDump.h"

#include <gtest/gtest.h>

namespace {

namespace lt = libtorrent;
using qx::String;

TEST(TorrentStatusDumpTest, StateAndConnectionNames) {
  // The last two rows lie just past either end of the known states: 8 and -1 must give a name too,
  // not read outside a table.
  const std::pair<std::int32_t, const wchar_t*> states[] = {
      {0, L"queued for checking"}, {1, L"checking files"}, {2, L"downloading metadata"}, {3, L"downloading"},
      {4, L"finished"}, {5, L"seeding"}, {6, L"allocating"}, {7, L"checking_resume_data"}, {8, L"unknown"},
      {-1, L"unknown"},
  };
  for (const auto& [state, name] : states) EXPECT_EQ(qx::ptp::TorrentStateName(state), String(name)) << state;
  const std::pair<std::int32_t, const wchar_t*> types[] = {
      {0, L"standard bittorent"}, {1, L"web seed"}, {2, L"http seed"}, {3, L"bittorent utp"}, {4, L"unknown"},
  };
  for (const auto& [type, name] : types) EXPECT_EQ(qx::ptp::ConnectionTypeName(type), String(name)) << type;
}

TEST(TorrentStatusDumpTest, ConnectionKindOfAPeer) {
  lt::peer_info peer;
  peer.flags = {};
  peer.connection_type = lt::peer_info::standard_bittorrent;
  EXPECT_EQ(qx::ptp::ConnectionKindOf(peer), qx::ptp::CONNECTION_STANDARD);
  // The uTP flag stays set from here on, so the two checks after this one also show that a seed's
  // connection type outranks it.
  peer.flags = lt::peer_info::utp_socket;
  EXPECT_EQ(qx::ptp::ConnectionKindOf(peer), qx::ptp::CONNECTION_UTP);
  peer.connection_type = lt::peer_info::web_seed;
  EXPECT_EQ(qx::ptp::ConnectionKindOf(peer), qx::ptp::CONNECTION_WEB_SEED);
  peer.connection_type = lt::peer_info::http_seed;
  EXPECT_EQ(qx::ptp::ConnectionKindOf(peer), qx::ptp::CONNECTION_HTTP_SEED);
}

TEST(TorrentStatusDumpTest, PeerFlags) {
  const lt::bandwidth_state_flags_t idle = lt::peer_info::bw_idle;
  const struct {
    lt::peer_flags_t flags;
    lt::bandwidth_state_flags_t read, write;
    // One character per column, a dot where nothing applies. The sixth (l or r) and the last (U or
    // D) always hold a letter. The tenth and eleventh show reading and writing: a capital for
    // bw_network, a small letter for bw_limit, a dot for idle or disk.
    const wchar_t* text;
  } cases[] = {
      {{}, idle, idle, L".....r......D"},
      // Interesting, not choking us, local, a seed, upload-only, reading held by the limit.
      {lt::peer_info::interesting | lt::peer_info::local_connection | lt::peer_info::seed | lt::peer_info::upload_only,
       lt::peer_info::bw_limit, idle, L"I....ls..r..U"},
      {lt::peer_info::choked | lt::peer_info::remote_interested | lt::peer_info::remote_choked |
           lt::peer_info::supports_extensions | lt::peer_info::on_parole | lt::peer_info::optimistic_unchoke |
           lt::peer_info::snubbed,
       lt::peer_info::bw_network, lt::peer_info::bw_network, L".Cicer.pORWSD"},
      {{}, idle, lt::peer_info::bw_limit, L".....r....w.D"},
      {{}, lt::peer_info::bw_disk, lt::peer_info::bw_disk, L".....r......D"},
  };
  for (const auto& c : cases) {
    lt::peer_info peer;
    peer.flags = c.flags;
    peer.read_state = c.read;
    peer.write_state = c.write;
    EXPECT_EQ(qx::ptp::PeerFlagsText(peer), String(c.text));
  }
}

TEST(TorrentStatusDumpTest, PeerSources) {
  const struct {
    lt::peer_source_flags_t source;
    // Every source keeps its own place, so pex with incoming gives _P___I, not PI.
    const wchar_t* text;
  } cases[] = {
      {{}, L"______"},
      {lt::peer_info::tracker, L"T_____"},
      {lt::peer_info::pex | lt::peer_info::incoming, L"_P___I"},
      {lt::peer_info::dht | lt::peer_info::lsd | lt::peer_info::resume_data, L"__DLR_"},
      {lt::peer_info::tracker | lt::peer_info::pex | lt::peer_info::dht | lt::peer_info::lsd |
           lt::peer_info::resume_data | lt::peer_info::incoming,
       L"TPDLRI"},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::ptp::PeerSourceText(c.source), String(c.text));
}

TEST(TorrentStatusDumpTest, SizesAndRates) {
  const struct {
    std::uint64_t bytes;
    const wchar_t* suffix;
    // The unit is chosen before rounding: 1048575 bytes are one short of a megabyte, stay in KB
    // and round up to 1024.00KB. Megabytes are the largest unit here, and a null suffix adds
    // nothing.
    const wchar_t* text;
  } cases[] = {
      {2048, L"/s", L"2.00KB/s"},
      {3145728, nullptr, L"3.00MB"},
      {0, nullptr, L"0.00KB"},
      {1048575, nullptr, L"1024.00KB"},
      {4294967295ull, nullptr, L"4096.00MB"},
      {4294967296ull, nullptr, L"4096.00MB"},
      {10737418240ull, L"/s", L"10240.00MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::ptp::FormatSize64(c.bytes, c.suffix), String(c.text)) << c.bytes;
}

}  // namespace
