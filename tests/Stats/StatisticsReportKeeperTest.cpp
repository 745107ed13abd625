/*
 * Tests how the report keeper turns calls from a running update into two sets of records: the
 * report as a whole and the update data, whose part records are kept under the current part's
 * name. Tests reach the keeper through the collector inside With, move time by hand where it
 * matters, and then check the records. Timed steps come in pairs of started and finished calls,
 * some of which also move the report through its phases. The last tests feed in peer counts from a
 * torrent session and a speed limit from the preferences.
 */
#include <gtest/gtest.h>

#include "Config/PreferencesTestSupport.h"
#include "Stats/PeerStatisticsAccumulation.h"
#include "Stats/PreferencesStatisticsSettings.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatsTestSupport.h"
#include "Support/LoopbackSessionOptions.h"
#include "Support/RecordedStatisticsSettings.h"
#include "Support/OwnStatistics.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/Torrents.h"

namespace {

using qx::String;

class ReportKeepingTest : public ::testing::Test {
 protected:
  // The tests below look up part records under client, so the current part must be set before
  // anything is recorded.
  void SetUp() override { settings.currentPart = L"client"; }

  StatisticsReport CopyOfReport() { return *statistics.Records().LockReport(); }
  StatisticsUpdateData CopyOfData() { return *statistics.Records().LockUpdateData(); }

  qx::test::ManualTicks ticks;
  qx::test::RecordedStatisticsSettings settings;
  // Takes the address of settings, so it has to stay declared after it: members are built in order
  // and destroyed in reverse.
  qx::test::CaseStatistics statistics{&settings};
};

// Rates of 0 and 1 count as slow, and 300 seconds of slow polls in the download phase set the
// mark. With one poll a second the first falls at 0 s, so 301 polls reach 300 s while 300 polls
// reach only 299 s. Gaps of 2.5 s keep the count running; gaps of 4 s break it, so 200 such polls,
// 796 s from first to last, mark nothing.
TEST_F(ReportKeepingTest, StallMarksTheDownloadAfterFiveMinutesOfCloseSlowPolls) {
  const struct {
    const char* name;
    std::int32_t phase;
    std::uint64_t gapMs;
    int polls;
    std::uint32_t rate;
    bool marked;
  } cases[] = {
      {"every second at rate 0, 300 s", 1, 1000, 301, 0, true},
      {"every second at rate 0, 299 s", 1, 1000, 300, 0, false},
      {"every second at rate 1, 300 s", 1, 1000, 301, 1, true},
      {"every 2.5 s at rate 0", 1, 2500, 200, 0, true},
      {"every 4 s at rate 0", 1, 4000, 200, 0, false},
      {"every second at rate 2", 1, 1000, 400, 2, false},
      {"outside the download phase", 2, 1000, 400, 0, false},
      {"no phase", 0, 1000, 400, 0, false},
  };
  for (const auto& c : cases) {
    // Without new statistics for each row, the mark set by the first row would still be there in
    // the second, which expects none.
    statistics.Renew();
    statistics.With([&c](StatisticsCollector& col) {
      col.Keeper().SetReportPhase(c.phase);
      col.Keeper().SetPartPhase(c.phase);
    });
    for (int i = 0; i < c.polls; ++i) {
      statistics.With([&c](StatisticsCollector& col) { col.Keeper().CheckDownloadStall(c.rate); });
      ticks.Advance(c.gapMs);
    }
    EXPECT_EQ(CopyOfReport().download_interrupted, c.marked) << c.name;
    const auto data = CopyOfData();
    // A row without a mark may have no record for the part, so count is asked first: at would
    // throw on a missing key.
    EXPECT_EQ(data.download_records.count("client") && data.download_records.at("client").interrupted, c.marked)
        << c.name;
  }
}

TEST_F(ReportKeepingTest, StallCountsAgainFromZeroAfterAMarkOrAGoodRate) {
  statistics.With(
      [](StatisticsCollector& c) { c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD); });
  const auto poll = [this](std::uint32_t rate, int times) {
    for (int i = 0; i < times; ++i) {
      statistics.With([rate](StatisticsCollector& c) { c.Keeper().CheckDownloadStall(rate); });
      ticks.Advance(1000);
    }
  };
  poll(0, 301);
  ASSERT_TRUE(CopyOfReport().download_interrupted);
  statistics.Records().LockReport()->download_interrupted = false;
  // The mark stopped the count: 299 more seconds are not enough.
  poll(0, 300);
  EXPECT_FALSE(CopyOfReport().download_interrupted);
  // The new count began with the poll at 301 s, and the loop above ended at 600 s. The first of
  // these two polls, at 601 s, completes the 300 seconds.
  poll(0, 2);
  EXPECT_TRUE(CopyOfReport().download_interrupted);
  statistics.Records().LockReport()->download_interrupted = false;
  // A good rate in between starts the count again.
  poll(0, 200);
  // Without this poll at rate 100 the slow polls on both sides would add up to about 400 s and set
  // the mark; split by it, each run stays near 200 s.
  poll(100, 1);
  poll(0, 200);
  EXPECT_FALSE(CopyOfReport().download_interrupted);
}

TEST_F(ReportKeepingTest, DownloadTimeAndAverageSpeed) {
  const struct {
    std::uint64_t size;
    std::uint64_t seconds;
    std::uint32_t time, speed;
  } cases[] = {
      {10000000, 4, 4, 2500000},
      {5000000000ull, 0, 0, 705032704},  // no time: the low 32 bits of the size
      {0, 0, 0, 0},
      {7, 9, 9, 0},
  };
  for (const auto& c : cases) {
    statistics.Renew();
    statistics.Records().LockReport()->download_size = c.size;
    statistics.With([](StatisticsCollector& col) { col.Keeper().OnDownloadStarted(L"cdn-one"); });
    EXPECT_EQ(statistics.Collector().Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_DOWNLOAD);
    // The extra 300 ms show that only whole seconds count: 4300 ms gives 4, and 300 ms gives 0.
    // The speed is the size divided by those seconds, rounded down, so 10000000 / 4 is 2500000 and
    // 7 / 9 is 0. With zero seconds the size itself is taken and cut to 32 bits: 5000000000 -
    // 4294967296 = 705032704.
    ticks.Advance(c.seconds * 1000 + 300);
    statistics.With([](StatisticsCollector& col) { col.Keeper().OnDownloadFinished(); });
    const auto report = CopyOfReport();
    EXPECT_EQ(report.download_time, c.time) << c.size;
    EXPECT_EQ(report.download_average_speed, c.speed) << c.size;
    EXPECT_EQ(CopyOfData().cdn_name, L"cdn-one");
  }
}

TEST_F(ReportKeepingTest, RecordPatchesFillsThePatchRecords) {
  statistics.With([](StatisticsCollector& c) {
    c.Keeper().OnPatchUnpackStarted(L"never_downloaded");
    c.Keeper().OnPatchUnpackFinished(L"never_downloaded");
    // The finished unpack has left the report in the install phase; this puts it back to no phase
    // before the patches are recorded.
    c.Keeper().SetReportPhase(0);
  });
  const std::vector<StatisticsDownloadItem> items = {
      {L"p1", 1000, 1000, 10, L"ptp", L"10.0.0.1"},
      {L"p2", 3000, 2000, 20, L"ptp", L"10.0.0.2"},
      {L"p3", 500, 500, 5, L"http", L"192.0.2.7"},
  };
  statistics.With([&items](StatisticsCollector& c) { c.Keeper().RecordPatches(items); });
  const auto report = CopyOfReport();
  const auto& p1 = report.patches.at("p1");
  const auto& p2 = report.patches.at("p2");
  const auto& p3 = report.patches.at("p3");
  // Two patches came over torrent, so both count as parallel; the http patch does not. The next
  // test shows that a single torrent patch is not parallel either.
  EXPECT_TRUE(p1.parallel_downloaded);
  EXPECT_TRUE(p2.parallel_downloaded);
  EXPECT_FALSE(p3.parallel_downloaded);
  EXPECT_EQ(p1.protocol, "p2p");
  EXPECT_EQ(p3.protocol, "http");
  EXPECT_EQ(p3.server_ip, "192.0.2.7");
  EXPECT_EQ(p1.server_ip, "0.0.0.0");
  EXPECT_EQ(p2.patch_size, 3000u);
  EXPECT_EQ(p2.download_time, 20u);
  EXPECT_TRUE(p1.fully_downloaded);
  EXPECT_FALSE(p2.fully_downloaded);  // 2000 of 3000 arrived
  EXPECT_TRUE(p3.fully_downloaded);
  // A patch that was unpacked but never downloaded.
  const auto& never = report.patches.at("never_downloaded");
  EXPECT_EQ(never.protocol, "none");
  EXPECT_EQ(never.patch_size, 0u);
  EXPECT_FALSE(never.fully_downloaded);
  // Here p2 fell 1000 bytes short; the next test has no shortfall and leaves this flag unset.
  EXPECT_TRUE(report.download_interrupted);
  // The sum uses full sizes, 1000 + 3000 + 500, and not the 2000 bytes of p2 that arrived.
  EXPECT_EQ(report.download_size, 4500u);
  EXPECT_EQ(report.download_average_speed, 4500u);  // no download time yet
  EXPECT_EQ(report.http.download_size, 500u);
  EXPECT_EQ(report.http.peers_count, 1u);
  EXPECT_EQ(report.http.rate, 500.0);
}

TEST_F(ReportKeepingTest, OneTorrentPatchIsNotParallel) {
  const std::vector<StatisticsDownloadItem> items = {
      {L"p1", 1000, 0, 10, L"ptp", L""},
      {L"p2", 1000, 1000, 10, L"http", L"192.0.2.7"},
  };
  statistics.With([&items](StatisticsCollector& c) { c.Keeper().RecordPatches(items); });
  const auto report = CopyOfReport();
  EXPECT_FALSE(report.patches.at("p1").parallel_downloaded);
  // An unknown received size is no shortfall.
  EXPECT_TRUE(report.patches.at("p1").fully_downloaded);
  EXPECT_FALSE(report.download_interrupted);
}

TEST_F(ReportKeepingTest, UnpackAndBinaryDifferencesAreTimed) {
  statistics.With([](StatisticsCollector& c) { c.Keeper().OnPatchUnpackStarted(L"p1"); });
  EXPECT_EQ(statistics.Collector().Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_UNPACK);
  ticks.Advance(3000);
  statistics.With([](StatisticsCollector& c) { c.Keeper().OnPatchUnpackFinished(L"p1"); });
  // Starting a patch's unpack enters the unpack phase and finishing it moves on to install, so
  // with two patches the report goes back and forth between the two phases.
  EXPECT_EQ(statistics.Collector().Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_INSTALL);
  statistics.With([](StatisticsCollector& c) { c.Keeper().OnPatchUnpackStarted(L"p2"); });
  ticks.Advance(2000);
  statistics.With([](StatisticsCollector& c) {
    c.Keeper().OnPatchUnpackFinished(L"p2");
    c.Keeper().OnBdiffsStarted();
  });
  ticks.Advance(7000);
  statistics.With([](StatisticsCollector& c) { c.Keeper().OnBdiffsFinished(); });
  const auto report = CopyOfReport();
  EXPECT_EQ(report.patches.at("p1").unpack_time, 3u);
  EXPECT_EQ(report.patches.at("p2").unpack_time, 2u);
  // The patch times add up, 3 + 2, both here and in the record of the current part; the 7 seconds
  // of bdiffs are kept apart.
  EXPECT_EQ(report.unpack_time, 5u);
  EXPECT_EQ(report.bdiffs_time, 7u);
  EXPECT_EQ(CopyOfData().unpack_records.at("client").seconds, 5u);
  EXPECT_EQ(statistics.Collector().Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_INSTALL);
}

TEST_F(ReportKeepingTest, PatchedFilesKeepTheirLastTime) {
  // Names are cut after the last slash of either kind. The second a.pak replaces the earlier time,
  // giving 6 and not 2 + 6, and keeps its place in the list. The failed file leaves no entry, so
  // five files give three.
  const struct {
    const wchar_t* path;
    std::uint64_t ms;
    std::int32_t result;
  } files[] = {
      {L"/game/data/a.pak", 2000, 0},
      {L"C:\\game\\data\\b.pak", 1000, 0},
      {L"/game/data/c.pak", 4000, 5},  // failed: not recorded
      {L"/other/a.pak", 6000, 0},      // the same name again: the later time
      {L"plain.bin", 0, 0},
  };
  for (const auto& f : files) {
    statistics.With([](StatisticsCollector& c) { c.Keeper().OnBdiffFileStarted(); });
    ticks.Advance(f.ms);
    statistics.With([&f](StatisticsCollector& c) { c.Keeper().OnBdiffFileFinished(f.path, f.result); });
  }
  const auto times = CopyOfReport().bdiff_per_file_time;
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0].name, "a.pak");
  EXPECT_EQ(times[0].time, 6);
  EXPECT_EQ(times[1].name, "b.pak");
  EXPECT_EQ(times[1].time, 1);
  EXPECT_EQ(times[2].name, "plain.bin");
  EXPECT_EQ(times[2].time, 0);
}

TEST_F(ReportKeepingTest, ReportVersionsAndLanguage) {
  // The steps share one report and build on each other, so their order matters. A from-version
  // given alone is taken only while both versions are unknown; one given with a to-version
  // replaces both.
  const struct {
    const wchar_t* from;
    const wchar_t* to;
    const char* expectFrom;
    const char* expectTo;
  } steps[] = {
      {L"1.0", L"", "1.0", "unknown"},    // both unknown: from is taken
      {L"1.5", L"", "1.0", "unknown"},    // from already known: kept
      {L"1.5", L"2.0", "1.5", "2.0"},     // a to-version sets both
      {L"3.0", L"", "1.5", "2.0"},
  };
  for (const auto& s : steps) {
    statistics.With([&s](StatisticsCollector& c) { c.Keeper().SetReportVersions(L"de", s.from, s.to); });
    const auto report = CopyOfReport();
    EXPECT_EQ(report.version_from, s.expectFrom) << qx::String(s.from).ToUtf8();
    EXPECT_EQ(report.version_to, s.expectTo) << qx::String(s.from).ToUtf8();
    EXPECT_EQ(report.language, "de");
  }
}

TEST_F(ReportKeepingTest, IntegrityLaunchKind) {
  statistics.With([](StatisticsCollector& c) { c.Keeper().SetIntegrityLaunchManual(); });
  EXPECT_TRUE(CopyOfData().integrity_launched_manually);
  statistics.With([](StatisticsCollector& c) { c.Keeper().SetIntegrityLaunchAuto(); });
  EXPECT_FALSE(CopyOfData().integrity_launched_manually);
}

// Any field of the report by its member: a count wraps at its own width, as the
// report's types give it.
TEST_F(ReportKeepingTest, FieldsByTheirMember) {
  statistics.With([](StatisticsCollector& c) {
    StatisticsReportKeeper& keeper = c.Keeper();
    // The field has 16 bits: 65535 + 2 = 65537, which wraps to 1.
    keeper.SetInReport(&StatisticsReport::files_count_ic, 65535);
    keeper.AddToReport(&StatisticsReport::files_count_ic, 2);
    // In 32 bits, 4294967295 + 3 wraps to 2, while the 64-bit upload_size below passes 4294967296
    // without loss.
    keeper.SetInReport(&StatisticsReport::update_time, 0xFFFFFFFFu);
    keeper.AddToReport(&StatisticsReport::update_time, 3);
    keeper.AddToReport(&StatisticsReport::upload_size, 0x100000000ull);
    keeper.AddToReport(&StatisticsReport::upload_size, 1);
    keeper.SetInReport(&StatisticsReport::download_interrupted, true);
    keeper.SetInReport(&StatisticsReport::language, "de");
  });
  const auto report = CopyOfReport();
  EXPECT_EQ(report.files_count_ic, 1u);
  EXPECT_EQ(report.update_time, 2u);
  EXPECT_EQ(report.upload_size, 0x100000001ull);
  EXPECT_TRUE(report.download_interrupted);
  EXPECT_FALSE(report.unpack_interrupted);
  EXPECT_EQ(report.language, "de");
}

TEST_F(ReportKeepingTest, DownloadAmountsAndStatsOfTheCurrentPart) {
  StatisticsEventMaps first;
  first.seconds = 4;
  first.hash_failures = 1;
  first.AddCleanBytesUnnamed(StatisticsEventMaps::SOURCE_CDN, 1000);
  first.AddBytesUnnamed(StatisticsEventMaps::SOURCE_CDN, 1100);
  StatisticsEventMaps second;
  second.seconds = 6;
  second.AddCleanBytesUnnamed(StatisticsEventMaps::SOURCE_CDN, 500);
  second.AddCleanBytesUnnamed(StatisticsEventMaps::SOURCE_P2P, 700);
  statistics.With([&](StatisticsCollector& c) {
    c.Keeper().AddDownloadStats(first);
    c.Keeper().AddDownloadStats(second);
    // The amount comes from the item's full size; the received size is 0 here and plays no part.
    c.Keeper().AddPartDownloadAmount({L"p1", 3000, 0, 0, L"ptp", L""});
    c.Keeper().AddPartDownloadAmount({L"p2", 4000, 0, 0, L"http", L""});
  });
  const auto record = CopyOfData().download_records.at("client");
  EXPECT_EQ(record.amount_of_data, 7000u);
  // The two sets are added field by field: 4 + 6 seconds, and 1000 + 500 clean bytes from the CDN.
  // Clean bytes and bytes are separate sums, so the 1100 comes from the first set alone.
  EXPECT_EQ(record.stats.seconds, 10u);
  EXPECT_EQ(record.stats.hash_failures, 1u);
  EXPECT_EQ(record.stats.clean_bytes.Sum(StatisticsEventMaps::SOURCE_CDN), 1500u);
  EXPECT_EQ(record.stats.clean_bytes.Sum(StatisticsEventMaps::SOURCE_P2P), 700u);
  EXPECT_EQ(record.stats.bytes.Sum(StatisticsEventMaps::SOURCE_CDN), 1100u);
}

TEST_F(ReportKeepingTest, PeerCountsGoToTheReportAndThePartAndTheTableEmpties) {
  qx::ptp::Torrents session(qx::test::LoopbackSessionOptions());  // never started
  {
    // The block gives up the table's lock before the accumulation below takes the table's content.
    const auto locked = session.PeerStatistics().Lock();
    stats::PeerStatsTable& table = *locked;
    // An entry holds the peer's type, provider and source, then its clean bytes, its bytes and its
    // hash failures. The source is the index used with Sum below, so the three entries with source
    // 2 give 200 + 100 + 50 = 350 clean bytes.
    table["web/a"] = {{stats::PEER_TYPE_WEB_SEEDS, stats::PEER_PROVIDER_NONE, 0}, 3000, 3000, 0};
    table["web/b"] = {{stats::PEER_TYPE_WEB_SEEDS, stats::PEER_PROVIDER_NONE, 0}, 1000, 1000, 0};
    table["seed"] = {{stats::PEER_TYPE_STATIC_SEEDS, stats::PEER_PROVIDER_TRACKER, 1}, 500, 520, 2};
    table["launcher"] = {{stats::PEER_TYPE_LAUNCHER, stats::PEER_PROVIDER_DHT, 2}, 200, 210, 1};
    table["other"] = {{stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_PEER_EXCHANGE, 2}, 100, 100, 0};
    table["lsd"] = {{stats::PEER_TYPE_OTHER, stats::PEER_PROVIDER_LSD, 2}, 50, 50, 0};
    // Credited but never classified: counted in no report record.
    table["unclassified"] = {{}, 7, 7, 0};
  }
  stats::AccumulatePeerStatistics(statistics.Collector(), session);
  const auto report = CopyOfReport();
  // A classified peer is counted twice, once under its type and once under its provider, so
  // web_seeds and no_provider agree here. The rate is clean bytes per peer: other has 100 + 50
  // bytes from two peers, which gives 75.
  const struct {
    const char* name;
    const DownloadSizeStats& sizes;
    std::uint64_t size, peers;
    double rate;
  } expected[] = {
      {"web_seeds", report.web_seeds, 4000, 2, 2000},  {"static_seeds", report.static_seeds, 500, 1, 500},
      {"launcher", report.launcher, 200, 1, 200},      {"other", report.other, 150, 2, 75},
      {"no_provider", report.no_provider, 4000, 2, 2000}, {"tracker", report.tracker, 500, 1, 500},
      {"dht", report.dht, 200, 1, 200},                {"peer_exchange", report.peer_exchange, 100, 1, 100},
      {"lsd", report.lsd, 50, 1, 50},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(e.sizes.download_size, e.size) << e.name;
    EXPECT_EQ(e.sizes.peers_count, e.peers) << e.name;
    EXPECT_EQ(e.sizes.rate, e.rate) << e.name;
  }
  const auto record = CopyOfData().download_records.at("client").stats;
  EXPECT_EQ(record.clean_bytes.Sum(0), 4000u);
  EXPECT_EQ(record.clean_bytes.Sum(1), 500u);
  EXPECT_EQ(record.clean_bytes.Sum(2), 350u);
  EXPECT_EQ(record.bytes.Sum(1), 520u);
  EXPECT_EQ(record.bytes.Sum(2), 360u);
  EXPECT_EQ(record.hash_failures, 3u);
  // Without a running session no seconds are counted.
  EXPECT_EQ(record.seconds, 0u);
  // The accumulation has emptied the table, which is why running it again cannot count the same
  // peers twice.
  EXPECT_TRUE(session.PeerStatistics().Take().empty());

  // A second accumulation in a row adds nothing more.
  stats::AccumulatePeerStatistics(statistics.Collector(), session);
  EXPECT_EQ(CopyOfReport().web_seeds.peers_count, 2u);
  EXPECT_EQ(CopyOfData().download_records.at("client").stats.clean_bytes.Sum(0), 4000u);
}

// Runs the keeper on settings that read the preferences instead of recorded ones, so a limit set
// through Prefs reaches it. The settings are declared before the statistics that are given their
// address.
class SpeedLimitedTest : public qx::test::OwnPreferencesTest {
 protected:
  const PreferencesStatisticsSettings settings{preferences.Ref()};
  qx::test::CaseStatistics statistics{&settings};
};

TEST_F(SpeedLimitedTest, SetWhileALimitIsSetAndNeverCleared) {
  // The steps share one report: once the limit of 2048 has set the flag, going back to a limit of
  // 0 leaves it set.
  const struct {
    std::uint32_t limit;
    bool limited;
  } steps[] = {{0, false}, {2048, true}, {0, true}};
  for (const auto& s : steps) {
    Prefs()->SetDownloadingSpeedLimit(s.limit);
    statistics.With([](StatisticsCollector& c) { c.Keeper().UpdateSpeedLimited(); });
    EXPECT_EQ(statistics.Records().LockReport()->download_speed_limited, s.limited) << s.limit;
  }
}

}  // namespace
