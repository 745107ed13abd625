// The torrent session's per-peer counts as the statistics fold them in.
#include <gtest/gtest.h>

#include <atomic>
#include <libtorrent/alert_types.hpp>
#include <thread>

#include "Stats/PeerStatisticsAccumulation.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatsTestSupport.h"
#include "Support/RecordedStatisticsSettings.h"
#include "Support/OwnStatistics.h"
#include "Support/UpdateServiceProcess.h"
#include "Torrent/TorrentTestSupport.h"
#include "Torrent/Torrents.h"

namespace {

namespace lt = libtorrent;
using qx::String;
using qx::test::LoopbackPeer;
using qx::test::StaticSeed;
using qx::test::UpdateServiceProcess;

constexpr char kVolume[] = "volume.qxpkg.001";

class TorrentsTest : public qx::test::TorrentSessionTest {
 protected:
  // What the application's seam does when the session collects its peer statistics.
  void CollectPeerStatistics() { stats::AccumulatePeerStatistics(statistics.Collector(), Torrents()); }

  // The part the statistics count for: none until a test names one.
  qx::test::RecordedStatisticsSettings settings;
  qx::test::CaseStatistics statistics{&settings};
};

TEST_F(TorrentsTest, WebSeedAndPeerDeliverTogetherAndEachIsCounted) {
  const std::size_t size = 6 * 1024 * 1024;
  const std::string content = MakeVolume(kVolume, size);
  // The web seed alone first, until a piece of its own has passed and been counted;
  // the peer comes in only then. The web seed is slow (24 s for the whole volume),
  // so the loopback peer surely delivers a share of the rest.
  UpdateServiceProcess service(Root(), {"--rate", "262144"});
  StartSession(false);
  LoopbackPeer peer(TorrentOf(kVolume), Root() / "v", StaticSeed());
  const auto target = dir.Path() / "patches" / kVolume;
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(target), L"client volume",
                                                {String(service.Url("/v/volume.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(qx::test::WaitFor([this, id] {
    lt::torrent_status status;
    return Torrents().GetStatus(id, status) && status.num_pieces > 0;
  }, kTimeout));
  peer.ConnectTo(port);
  ASSERT_TRUE(WaitUntilComplete(id));
  EXPECT_EQ(ReadAll(target), content);
  String name;
  ASSERT_TRUE(Torrents().GetName(id, name));
  EXPECT_EQ(name, L"client volume");

  // Each connection's last bytes are counted when it closes.
  Torrents().RemoveTorrent(id, false);
  ASSERT_TRUE(WaitForAlert([](const qx::ptp::TorrentAlert& a) { return a.Is<lt::torrent_removed_alert>(); }));
  statistics.With([this](StatisticsCollector&) { settings.currentPart = L"client"; });
  CollectPeerStatistics();
  {
    const auto data = statistics.Records().LockUpdateData();
    const StatisticsEventMaps& stats = data->download_records.at("client").stats;
    const std::uint64_t fromWebSeed = stats.clean_bytes.Sum(StatisticsEventMaps::SOURCE_CDN);
    const std::uint64_t fromPeer = stats.clean_bytes.Sum(StatisticsEventMaps::SOURCE_STATIC_SEEDS);
    EXPECT_GT(fromWebSeed, 0u);
    EXPECT_GT(fromPeer, 0u);
    EXPECT_GE(fromWebSeed + fromPeer, size);
    EXPECT_EQ(stats.clean_bytes.Sum(StatisticsEventMaps::SOURCE_P2P), 0u);
    EXPECT_EQ(stats.bytes.Sum(StatisticsEventMaps::SOURCE_CDN), fromWebSeed);
  }
  {
    const auto report = statistics.Records().LockReport();
    EXPECT_GT(report->web_seeds.download_size, 0u);
    EXPECT_GT(report->static_seeds.download_size, 0u);
    EXPECT_GE(report->web_seeds.peers_count, 1u);
    EXPECT_EQ(report->static_seeds.peers_count, 1u);
    EXPECT_EQ(report->launcher.download_size + report->other.download_size, 0u);
    // Neither was found through a tracker, the DHT, peer exchange or local discovery.
    EXPECT_EQ(report->no_provider.download_size, report->web_seeds.download_size + report->static_seeds.download_size);
  }
  qx::ptp::SessionStatus status;
  ASSERT_TRUE(Torrents().GetSessionStatus(status));
  EXPECT_GE(status.total_payload_download, static_cast<std::int64_t>(size));
}

TEST_F(TorrentsTest, PeerStatisticsCountEachSessionSecondOnce) {
  qx::test::ManualTicks ticks;
  statistics.With([this](StatisticsCollector&) { settings.currentPart = L"client"; });
  const auto seconds = [this] { return statistics.Records().LockUpdateData()->download_records["client"].stats.seconds; };
  StartSession(false);
  const struct {
    std::uint64_t advanceMs;
    std::uint64_t seconds;  // the part's seconds after a collection
  } steps[] = {{10000, 10}, {0, 10}, {400, 10}, {600, 11}, {4000, 15}};
  for (const auto& s : steps) {
    ticks.Advance(s.advanceMs);
    CollectPeerStatistics();
    EXPECT_EQ(seconds(), s.seconds) << s.advanceMs;
  }
  // A new start of the session counts from its own start.
  Torrents().Shutdown();
  StartSession(false);
  ticks.Advance(3000);
  CollectPeerStatistics();
  EXPECT_EQ(seconds(), 18u);
  Torrents().Shutdown();
  CollectPeerStatistics();
  EXPECT_EQ(seconds(), 18u);
}

// The peer statistics, the status dump and the session's queries run on different
// threads while libtorrent's network thread credits the table: none waits for the
// others for good.
TEST_F(TorrentsTest, StatisticsAndDumpNeverWaitForEachOther) {
  MakeVolume(kVolume, 4 * 1024 * 1024, 16384);
  UpdateServiceProcess service(Root(), {"--rate", "2097152"});
  StartSession(false);
  LoopbackPeer peer(TorrentOf(kVolume), Root() / "v", StaticSeed());
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(dir.Path() / "p" / kVolume), L"",
                                                {String(service.Url("/v/volume.qxpkg.001").c_str())}, 5);
  ASSERT_NE(id, -1);
  peer.ConnectTo(port);
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  auto hammer = [&](auto work) {
    return std::thread([&, work] {
      while (!done.load()) {
        work();
        ++rounds;
      }
    });
  };
  std::vector<std::thread> threads;
  threads.push_back(hammer([this] { CollectPeerStatistics(); }));
  threads.push_back(hammer([this] { Torrents().GetStatusText(); }));
  threads.push_back(
      hammer([this] { statistics.With([](StatisticsCollector& c) { c.Keeper().MarkPhaseInterrupted(0); }); }));
  const bool complete = WaitUntilComplete(id);
  done = true;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(complete);
  EXPECT_GT(rounds.load(), 3);
}

}  // namespace
