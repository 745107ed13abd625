#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Torrent/ForbidUploadPlugin.h"
#include "Torrent/PeerBans.h"
#include "Torrent/PeerStatsCounter.h"
#include "Torrent/TorrentStatsPlugin.h"
#include "Torrent/WebSeedWatchPlugin.h"

namespace {

namespace lt = libtorrent;
using stats::PeerClassification;
using stats::PeerSnapshot;
using stats::PeerStatsCounter;

lt::peer_id IdOf(const char* start) {
  lt::peer_id id;
  std::memcpy(id.data(), start, std::strlen(start));
  return id;
}

TEST(ClassifyPeerTest, ByPeerIdAndSource) {
  const lt::peer_source_flags_t none{};
  const struct {
    const char* id;
    lt::peer_source_flags_t source;
    PeerClassification expected;
    bool webSeed = false;
  } cases[] = {
      {"-QX0GJ0-abcdefghijkl", lt::peer_info::dht, {stats::PEER_TYPE_LAUNCHER, stats::PEER_PROVIDER_DHT, 2}},
      // The fingerprint letters count in either case.
      {"-qx1000-abcdefghijkl", lt::peer_info::pex, {stats::PEER_TYPE_LAUNCHER, stats::PEER_PROVIDER_PEER_EXCHANGE, 2}},
      {"-Qx1000-abcdefghijkl", none, {stats::PEER_TYPE_LAUNCHER, stats::PEER_PROVIDER_NONE, 2}},
      // Web seeds have no peer id; they have no provider whatever the source says.
      {"", lt::peer_info::tracker, {stats::PEER_TYPE_WEB_SEEDS, stats::PEER_PROVIDER_NONE, 0}},
      // A web seed's connection says what it is, whatever id it was given.
      {"-QX0GJ0-abcdefghijkl", none, {stats::PEER_TYPE_WEB_SEEDS, stats::PEER_PROVIDER_NONE, 0}, true},
      {"-lt0D80-abcdefghijkl", lt::peer_info::dht, {stats::PEER_TYPE_WEB_SEEDS, stats::PEER_PROVIDER_NONE, 0}, true},
      {"-lt0D80-abcdefghijkl", lt::peer_info::lsd, {stats::PEER_TYPE_STATIC_SEEDS, stats::PEER_PROVIDER_LSD, 1}},
      // "lt" counts only in lower case.
      {"-LT2080-abcdefghijkl", lt::peer_info::tracker, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_TRACKER, 2}},
      {"-Lt2080-abcdefghijkl", none, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_NONE, 2}},
      // Tracker comes before DHT, DHT before peer exchange, that before local discovery.
      {"M7-2-0--abcdefghijkl", lt::peer_info::tracker | lt::peer_info::dht, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_TRACKER, 2}},
      {"M7-2-0--abcdefghijkl", lt::peer_info::dht | lt::peer_info::pex, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_DHT, 2}},
      {"M7-2-0--abcdefghijkl", lt::peer_info::pex | lt::peer_info::lsd, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_PEER_EXCHANGE, 2}},
      {"M7-2-0--abcdefghijkl", lt::peer_info::incoming | lt::peer_info::resume_data, {stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_NONE, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stats::ClassifyPeer(IdOf(c.id), c.source, c.webSeed), c.expected) << c.id << " " << c.webSeed;
  }
}

TEST(PeerKeyTest, HexIdAndEndpoint) {
  const lt::peer_id id = IdOf("-QX0GJ0-\x01\xff");
  EXPECT_EQ(stats::PeerKey(id, {lt::make_address("127.0.0.1"), 6881}),
            "2d515830474a302d01ff00000000000000000000/127.0.0.1:6881");
  EXPECT_EQ(stats::PeerKey(lt::peer_id(), {lt::make_address("::1"), 80}),
            "0000000000000000000000000000000000000000/[::1]:80");
}

class PeerStatsCounterTest : public ::testing::Test {
 protected:
  static PeerSnapshot At(std::int64_t clean, std::int64_t bytes, PeerClassification c = kSeed) {
    return {"peer", c, clean, bytes};
  }
  stats::PeerStatsRecord Record() const { return (*store->Lock())["peer"]; }
  std::size_t Size() const { return store->Lock()->size(); }

  static constexpr PeerClassification kSeed{stats::PEER_TYPE_STATIC_SEEDS, stats::PEER_PROVIDER_TRACKER, 1};
  const std::shared_ptr<stats::PeerStatsStore> store = std::make_shared<stats::PeerStatsStore>();
  PeerStatsCounter counter{store};
};

TEST_F(PeerStatsCounterTest, UnchokeStartsCountingWithoutCredit) {
  counter.OnUnchoke(At(500, 600));
  EXPECT_EQ(Size(), 1u);
  EXPECT_EQ(Record().bytes, 0u);
  EXPECT_EQ(Record().classification, kSeed);
  counter.OnPiecePass(At(16884, 17100));
  EXPECT_EQ(Record().cleanBytes, 16384u);
  EXPECT_EQ(Record().bytes, 16500u);
  counter.OnPiecePass(At(33268, 33600));
  EXPECT_EQ(Record().cleanBytes, 32768u);
  EXPECT_EQ(Record().bytes, 33000u);
}

TEST_F(PeerStatsCounterTest, FirstPassIsCreditedOnlyBelowTheLimit) {
  const struct {
    std::int64_t bytes;
    std::uint64_t credited;
  } cases[] = {
      {1048831, 1048831},
      {1048832, 0},
      {4194304, 0},
      {16384, 16384},
  };
  for (const auto& c : cases) {
    store->Take();
    PeerStatsCounter first(store);
    first.OnPiecePass(At(c.bytes, c.bytes));
    EXPECT_EQ(Record().bytes, c.credited) << c.bytes;
    // Later passes are credited with what came since.
    first.OnPiecePass(At(c.bytes + 100, c.bytes + 100));
    EXPECT_EQ(Record().bytes, c.credited + 100) << c.bytes;
  }
}

TEST_F(PeerStatsCounterTest, NothingDownloadedCreditsNothing) {
  counter.OnPiecePass(At(0, 0));
  EXPECT_FALSE(counter.IsStarted());
  EXPECT_EQ(Size(), 0u);
  counter.OnClose(At(0, 0));
  EXPECT_EQ(Size(), 0u);
}

TEST_F(PeerStatsCounterTest, HashFailuresReachTheTableWhenTheConnectionCloses) {
  counter.OnUnchoke(At(0, 0));
  counter.OnPieceFailed();
  counter.OnPieceFailed();
  counter.OnPiecePass(At(1000, 1000));
  EXPECT_EQ(Record().hashFailures, 0u);
  counter.OnClose(At(1500, 1600));
  EXPECT_EQ(Record().hashFailures, 2u);
  EXPECT_EQ(Record().cleanBytes, 1500u);
  EXPECT_EQ(Record().bytes, 1600u);
  // A second close credits nothing more.
  counter.OnClose(At(3000, 3000));
  EXPECT_EQ(Record().bytes, 1600u);
}

TEST_F(PeerStatsCounterTest, ACreditAfterTheTableWasEmptiedIsClassifiedAgain) {
  const PeerClassification launcher{stats::PEER_TYPE_LAUNCHER, stats::PEER_PROVIDER_DHT, 2};
  counter.OnUnchoke(At(0, 0, launcher));
  counter.OnPiecePass(At(100, 100, launcher));
  const stats::PeerStatsTable taken = store->Take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.at("peer").bytes, 100u);
  counter.OnClose(At(300, 300, launcher));
  EXPECT_EQ(Record().bytes, 200u);
  EXPECT_EQ(Record().classification, launcher);
  counter.OnUnchoke(At(0, 0));
  EXPECT_EQ(Record().bytes, 200u);
}

// A web seed's connection says what its seed did wrong when libtorrent closes it:
// for corrupt pieces only after pieces it took part in failed (with the count of its
// pieces that passed), for an answer outside the range asked at once, for an answer
// that ended short when the server closed or left it silent while bytes were owed
// (with the bytes owed); other closes say nothing. Once per connection.
TEST(WebSeedWatchPluginTest, AClosedConnectionReportsWhatItsSeedDidWrong) {
  using Kind = qx::ptp::WebSeedFault::Kind;
  const struct {
    const char* label;
    int failedPieces;
    int passedPieces;
    lt::error_code error;
    std::optional<Kind> reported;
    std::int64_t owed = 0;  // bytes still owed at the close
  } cases[] = {
      {"corrupt pieces", 1, 0, lt::errors::too_many_corrupt_pieces, Kind::WrongData},
      {"corrupt pieces beside right ones", 2, 3, lt::errors::too_many_corrupt_pieces, Kind::WrongData},
      {"corrupt pieces without a failed piece of its own", 0, 0, lt::errors::too_many_corrupt_pieces, std::nullopt},
      {"the whole file for a range", 0, 0, lt::errors::invalid_range, Kind::WrongRange},
      {"a timeout", 2, 0, lt::errors::timed_out_inactivity, std::nullopt},
      {"the end of the download", 0, 5, lt::errors::torrent_finished, std::nullopt},
      {"the server went away", 3, 0, boost::asio::error::eof, std::nullopt},
      {"the server went away in an answer", 0, 2, boost::asio::error::eof, Kind::ShortAnswer, 8192},
      {"reset in an answer", 0, 0, boost::asio::error::connection_reset, Kind::ShortAnswer, 1},
      {"silent in an answer", 0, 0, lt::errors::timed_out_inactivity, Kind::ShortAnswer, 1000},
      {"the end of the download in an answer", 0, 5, lt::errors::torrent_finished, std::nullopt, 16384},
      {"the seed removed in an answer", 0, 5, lt::errors::torrent_removed, std::nullopt, 16384},
      {"corrupt pieces in an answer", 1, 0, lt::errors::too_many_corrupt_pieces, Kind::WrongData, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The queue tells of each fault queued: the session wakes its owner so.
    std::size_t posted = 0;
    auto queue = std::make_shared<qx::ptp::WebSeedFaultQueue>([&posted] { ++posted; });
    const std::int64_t owed = c.owed;
    qx::ptp::WebSeedWatchPlugin::PeerPlugin plugin(42, "http://h/v.001?seed=2", queue, nullptr, [owed] {
      return qx::ptp::WebSeedWatchPlugin::ConnectionCounts{0, owed};
    });
    for (int i = 0; i < c.passedPieces; ++i) plugin.on_piece_pass(lt::piece_index_t{i});
    for (int i = 0; i < c.failedPieces; ++i) plugin.on_piece_failed(lt::piece_index_t{i});
    plugin.on_disconnect(c.error);
    plugin.on_disconnect(c.error);
    std::vector<qx::ptp::WebSeedFault> expected;
    if (c.reported) {
      expected.push_back({42, "http://h/v.001?seed=2", *c.reported, static_cast<std::uint64_t>(c.passedPieces),
                          *c.reported == Kind::ShortAnswer ? c.owed : 0});
    }
    EXPECT_EQ(posted, expected.size());
    EXPECT_EQ(queue->Take(), expected);
  }
}

// A web seed's connections count what their seed brings into the table: the payload
// each received (once, however often it is read), the pieces passed, and each second
// in which bytes were owed; the connections of one seed add up, other seeds and
// torrents keep their own.
TEST(WebSeedWatchPluginTest, ConnectionsCountWhatTheirSeedBrings) {
  auto queue = std::make_shared<qx::ptp::WebSeedFaultQueue>();
  auto table = std::make_shared<qx::ptp::WebSeedProgressTable>();
  using Counts = qx::ptp::WebSeedWatchPlugin::ConnectionCounts;
  Counts first{0, 0};
  Counts second{0, 0};
  qx::ptp::WebSeedWatchPlugin::PeerPlugin one(7, "http://h/v.001", queue, table, [&first] { return first; });
  qx::ptp::WebSeedWatchPlugin::PeerPlugin two(7, "http://h/v.001", queue, table, [&second] { return second; });
  qx::ptp::WebSeedWatchPlugin::PeerPlugin another(8, "http://h/v.001", queue, table, [] { return Counts{5, 5}; });
  first = {1000, 16384};
  one.tick();
  one.tick();  // nothing more came, bytes still owed
  one.on_piece_pass(lt::piece_index_t{0});
  first = {1500, 0};
  one.tick();  // nothing owed: not a second of asking
  second = {300, 0};
  two.on_disconnect(boost::asio::error::eof);  // its last bytes count as it goes
  another.tick();
  EXPECT_EQ(table->Of(7), (std::map<std::string, qx::ptp::WebSeedProgress>{{"http://h/v.001", {1800, 1, 2}}}));
  EXPECT_EQ(table->Of(8), (std::map<std::string, qx::ptp::WebSeedProgress>{{"http://h/v.001", {5, 0, 1}}}));
  table->Forget(7);
  EXPECT_TRUE(table->Of(7).empty());
  EXPECT_TRUE(queue->Take().empty());
}

// An address is banned at the first failed piece it sent blocks of, in any torrent,
// and that report alone says so (the log names it once); every failed piece is
// still reported, for its torrent. A new start drops the reports not taken, never
// the bans.
TEST(PeerBanListTest, TheFirstFailedPieceBansTheAddressForEveryTorrent) {
  std::size_t posted = 0;
  qx::ptp::PeerBanList bans([&posted] { ++posted; });
  const auto bad = lt::make_address("192.0.2.7");
  const auto badV6 = lt::make_address("2001:db8::7");
  const auto other = lt::make_address("192.0.2.8");
  EXPECT_FALSE(bans.IsBanned(bad));
  bans.Taint(1, bad);
  bans.Taint(2, bad);
  bans.Taint(1, badV6);
  EXPECT_EQ(posted, 3u);
  EXPECT_TRUE(bans.IsBanned(bad));
  EXPECT_TRUE(bans.IsBanned(badV6));
  EXPECT_FALSE(bans.IsBanned(other));
  const std::vector<qx::ptp::PeerTaint> expected = {
      {1, "192.0.2.7", true}, {2, "192.0.2.7", false}, {1, "2001:db8::7", true}};
  EXPECT_EQ(bans.Take(), expected);
  EXPECT_EQ(bans.Take(), std::vector<qx::ptp::PeerTaint>{});

  bans.Taint(3, bad);
  bans.ForgetNews();
  EXPECT_EQ(bans.Take(), std::vector<qx::ptp::PeerTaint>{});
  EXPECT_TRUE(bans.IsBanned(bad));
  bans.Taint(3, other);
  EXPECT_EQ(bans.Take(), (std::vector<qx::ptp::PeerTaint>{{3, "192.0.2.8", true}}));
}

TEST(ForbidUploadPluginTest, AFailedConnectionIsLeftAlone) {
  EXPECT_TRUE(qxPeerForbidUploadPlugin::ShouldMarkUploadOnly(false));
  EXPECT_FALSE(qxPeerForbidUploadPlugin::ShouldMarkUploadOnly(true));
}

}  // namespace
