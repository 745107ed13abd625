/*
 * Compares the XML written for a statistics report with stored golden files, once for a report
 * with little more than an id and a date and once for a well-filled one. Two builder functions
 * make these reports, and the tests pass them straight to the writer. The other tests cover the
 * data underneath: how GetPatch makes or finds a patch record, and how a rate is computed.
 */
#include "Stats/StatisticsReportXml.h"

#include <gtest/gtest.h>

#include "Stats/StatsTestSupport.h"

namespace {

const std::string kId = "0123456789ABCDEF0123456789ABCDEF01234567";

StatisticsReport FreshReport() {
  StatisticsReport report;
  report.id = kId;
  // A fixed date keeps the output equal to the stored file on every run.
  report.date_utc = "2014-03-07T14:05:09";
  return report;
}

StatisticsReport FullReport() {
  StatisticsReport report = FreshReport();
  report.version_from = "1.0.0";
  report.version_to = "1.1.0";
  report.language = "de";
  report.interrupted = true;
  report.download_speed_limited = true;
  report.targets = {"hd_content", "client"};
  report.update_time = 120;
  report.unpack_time = 30;
  report.bdiffs_time = 12;
  report.unpack_interrupted = true;
  report.download_time = 10;
  report.download_size = 123456789012;
  report.download_average_speed = 4321;
  report.static_seeds = {100, 1, 0};
  report.web_seeds = {200, 2, 0};
  report.other = {5, 3, 0};
  report.http = {1000, 1, 0};
  report.dht = {10, 3, 0};
  report.tracker = {1000000, 3, 0};
  report.peer_exchange = {2, 4, 0};
  report.no_provider = {100000000000000000, 1, 0};
  // ComputeRate runs only for these five; the sizes set above but not listed here keep their rate
  // of 0. For dht the result is 10 / 3 = 3.
  for (DownloadSizeStats* stats : {&report.dht, &report.tracker, &report.lsd, &report.peer_exchange,
                                   &report.no_provider}) {
    stats->ComputeRate();
  }
  report.bdiff_per_file_time = {{"data.pak", 4}, {"a&b \xC3\xBCn\xC3\xAF.bin", -1}};
  report.upload_size = 5;
  report.files_count_ic = 3;
  report.files_size_ic = 4096;
  // Added out of order: the report lists patches by name.
  StatisticsPatchRecord& b = report.GetPatch("b");
  b.date_utc = "2014-03-07T14:05:11";
  b.protocol = "p2p";
  b.patch_size = 123456788012;
  b.download_time = 9;
  b.unpack_time = 28;
  b.fully_downloaded = false;
  b.parallel_downloaded = true;
  StatisticsPatchRecord& a = report.GetPatch("a");
  a.date_utc = "2014-03-07T14:05:10";
  a.protocol = "http";
  a.patch_size = 1000;
  a.download_time = 11;
  a.unpack_time = 2;
  a.server_ip = "127.0.0.1";
  return report;
}

TEST(StatisticsReportXmlTest, AFreshReportHasEmptyListsAndNoPatchNames) {
  EXPECT_EQ(stats::WriteStatisticsReportXml(FreshReport(), ""), qx::test::GoldenXml("report_fresh.xml"));
}

TEST(StatisticsReportXmlTest, EveryFieldInItsPlace) {
  EXPECT_EQ(stats::WriteStatisticsReportXml(FullReport(), "hd_content"), qx::test::GoldenXml("report_full.xml"));
}

TEST(StatisticsReportXmlTest, ANewPatchRecordCarriesTheReportsIdAndTheTime) {
  StatisticsReport report = FreshReport();
  const StatisticsPatchRecord& patch = report.GetPatch("p");
  EXPECT_EQ(patch.id, kId);
  // The time differs from run to run, so only its length is checked: 2014-03-07T14:05:09 has 19
  // characters.
  EXPECT_EQ(patch.date_utc.size(), 19u);
  EXPECT_EQ(patch.protocol, "none");
  EXPECT_TRUE(patch.fully_downloaded);
  EXPECT_FALSE(patch.parallel_downloaded);
  EXPECT_EQ(patch.server_ip, "0.0.0.0");
  report.GetPatch("p").patch_size = 7;
  EXPECT_EQ(report.GetPatch("p").patch_size, 7u);  // found, not made again
}

TEST(DownloadSizeStatsTest, TheRateIsTheWholeBytesPerPeer) {
  // Division drops the remainder, so 10 / 3 gives 3 and 2 / 4 gives 0; having no peers gives 0
  // too. The starting rate of -1 below shows that ComputeRate wrote the result.
  const struct {
    std::uint64_t size, peers;
    double rate;
  } cases[] = {{10, 3, 3}, {0, 0, 0}, {10, 0, 0}, {2, 4, 0}, {9, 3, 3}};
  for (const auto& c : cases) {
    DownloadSizeStats stats{c.size, c.peers, -1};
    stats.ComputeRate();
    EXPECT_EQ(stats.rate, c.rate) << c.size << "/" << c.peers;
  }
}

}  // namespace
