/*
 * Follows reports and messages through the manager. The report cases fill the report held by
 * StatisticsRecords, pass it to SendReport and read what arrived from local update service
 * processes that act as storages. The last case covers the messengers, which are looked up by
 * message kind. LockReport hands out locked access, so the cases keep it in short scopes and let
 * go before they lock again.
 */
#include "Stats/StatisticsManager.h"

#include <gtest/gtest.h>

#include "Stats/StatisticsRecords.h"
#include "Stats/StatisticsReportXml.h"
#include "Stats/StatsTestSupport.h"
#include "Stats/stats_storage_http.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::test::UpdateServiceProcess;

class StatisticsManagerReportTest : public ::testing::Test {
 protected:
  qx::test::TempDir dir;
  StatisticsManager manager;
  StatisticsRecords records;
};

// The comparison leaves a margin of one: against a whole of 10, a patch of 11 is still sent and 12
// is refused. Three of the five rows are sent, so three documents must arrive.
TEST_F(StatisticsManagerReportTest, APatchMayNotTakeLongerThanTheWholeDownload) {
  const struct {
    std::uint32_t whole, patch;
    bool sent;
  } cases[] = {{10, 10, true}, {10, 11, true}, {10, 12, false}, {0, 2, false}, {0xFFFFFFFFu, 0, true}};
  UpdateServiceProcess service(dir.Path());
  manager.AddStorage(std::make_shared<stats::HttpStorage>(service.Url("/stats/report/")));
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::string document;
    {
      // The block gives the lock back before SendReport's argument locks the report again.
      auto report = records.LockReport();
      report->download_time = c.whole;
      report->GetPatch("p").download_time = c.patch;
      // Written from the same report and with the same "client" as the sending below, so the
      // received body can be compared with it character by character.
      document = stats::WriteStatisticsReportXml(*report, "client");
    }
    EXPECT_EQ(manager.SendReport(*records.LockReport(), "client"), c.sent) << c.whole << " " << c.patch;
    if (c.sent) expected.push_back(document);
    // One at a time, so that the sink sees them in order.
    EXPECT_EQ(qx::test::WaitForRecords(service, expected.size()).size(), expected.size());
  }
  const auto received = service.ReadStatistics();
  // This also catches a refused report that was posted all the same, since its row added nothing
  // to the expected list.
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].target, "/stats/report/");
    EXPECT_EQ(received[i].body, expected[i]);
  }
}

TEST_F(StatisticsManagerReportTest, EveryStorageGetsTheReportAndClearingDropsThem) {
  UpdateServiceProcess first(dir.Path());
  UpdateServiceProcess second(dir.Path());
  manager.AddStorage(std::make_shared<stats::HttpStorage>(first.Url("/stats/")));
  manager.AddStorage(std::make_shared<stats::HttpStorage>(second.Url("/stats/")));
  EXPECT_TRUE(manager.SendReport(*records.LockReport(), ""));
  EXPECT_EQ(qx::test::WaitForRecords(first, 1).size(), 1u);
  EXPECT_EQ(qx::test::WaitForRecords(second, 1).size(), 1u);
  // A true result therefore speaks for the report having passed the check, not for anyone having
  // received it.
  manager.ClearStorages();
  EXPECT_TRUE(manager.SendReport(*records.LockReport(), ""));  // written, and handed to nobody
}

TEST_F(StatisticsManagerReportTest, ResettingGivesAFreshReport) {
  {
    auto report = records.LockReport();
    report->language = "de";
    report->targets.insert("client");
    report->GetPatch("p");
    report->id = "old";
  }
  // Called after the block above has released its lock, because the reset replaces what that lock
  // guards.
  records.ResetReport();
  const auto report = records.LockReport();
  EXPECT_EQ(report->language, "unknown");
  EXPECT_TRUE(report->targets.empty());
  EXPECT_TRUE(report->patches.empty());
  // The old id had three characters, so forty show that it was replaced.
  EXPECT_EQ(report->id.size(), 40u);  // read from the registry again
  // Nineteen characters are a date and time down to the second, as in 2014-03-07T14:05:09.
  EXPECT_EQ(report->date_utc.size(), 19u);
}

TEST(StatisticsManagerTest, OnlyKindsWithAMessengerAreSent) {
  StatisticsManager manager;
  StatisticsRecords records;
  EXPECT_NE(manager.GetMessenger(StatisticsMessage::KIND_EVENTS), nullptr);
  EXPECT_NE(manager.GetMessenger(StatisticsMessage::KIND_LAUNCHER), nullptr);
  EXPECT_NE(manager.GetMessenger(0), manager.GetMessenger(1));
  // Values on both sides of the two known kinds, so that a negative kind is turned away as well as
  // one that is too large.
  for (const std::int32_t kind : {-1, 2, 3, 1000}) {
    EXPECT_EQ(manager.GetMessenger(kind), nullptr) << kind;
    manager.Send(StatisticsMessage::Create(kind, "e", records));  // an empty message goes nowhere
  }
}

}  // namespace
