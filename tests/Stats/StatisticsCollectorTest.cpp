#include "Stats/StatisticsCollector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Stats/PreferencesStatisticsSettings.h"
#include "Stats/StatisticsManager.h"
#include "Support/OwnPreferences.h"
#include "Support/RecordedStatisticsSettings.h"
#include "Support/OwnStatistics.h"

namespace {

class MarkInterruptedTest : public ::testing::Test, public qx::test::OwnStatistics {
 protected:
  void SetUp() override { settings.currentPart = L"client"; }

  qx::test::RecordedStatisticsSettings settings;
  qx::test::ScopedStatisticsSettings given{collector, settings};
};

TEST_F(MarkInterruptedTest, EachPhaseMarksItsFlagAndRecord) {
  const struct {
    std::int32_t reportPhase, partPhase;
    bool download, unpack, bdiffs;
    const char* record;  // which record of the part is marked: "download", "unpack", "install" or ""
  } cases[] = {
      {0, 0, false, false, false, ""},         {1, 1, true, false, false, "download"},
      {2, 2, false, true, false, "unpack"},    {3, 3, false, false, true, "install"},
      {4, 4, false, false, false, ""},         {-1, 7, false, false, false, ""},
      {1, 3, true, false, false, "install"},   {0, 2, false, false, false, "unpack"},
  };
  for (const auto& c : cases) {
    qx::test::OwnStatistics fresh;
    const qx::test::ScopedStatisticsSettings freshGiven(fresh.collector, settings);
    {
      const auto held = fresh.collector.Hold();
      held->Keeper().SetReportPhase(c.reportPhase);
      held->Keeper().SetPartPhase(c.partPhase);
      held->Keeper().MarkInterrupted();
    }
    const auto report = fresh.collector.Records().LockReport();
    EXPECT_EQ(report->download_interrupted, c.download) << c.reportPhase;
    EXPECT_EQ(report->unpack_interrupted, c.unpack) << c.reportPhase;
    EXPECT_EQ(report->bdiffs_interrupted, c.bdiffs) << c.reportPhase;
    const auto data = fresh.collector.Records().LockUpdateData();
    const std::string record = c.record;
    EXPECT_EQ(data->download_records.count("client"), record == "download" ? 1u : 0u) << c.partPhase;
    EXPECT_EQ(data->unpack_records.count("client"), record == "unpack" ? 1u : 0u) << c.partPhase;
    EXPECT_EQ(data->install_records.count("client"), record == "install" ? 1u : 0u) << c.partPhase;
    if (record == "download") {
      EXPECT_TRUE(data->download_records.at("client").interrupted);
    }
    if (record == "unpack") {
      EXPECT_TRUE(data->unpack_records.at("client").interrupted);
    }
    if (record == "install") {
      EXPECT_TRUE(data->install_records.at("client").interrupted);
    }
  }
}

TEST_F(MarkInterruptedTest, AnExistingRecordKeepsItsOtherFields) {
  collector.Records().LockUpdateData()->download_records["client"].amount_of_data = 77;
  const auto held = collector.Hold();
  collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
  collector.Keeper().MarkInterrupted();
  const auto data = collector.Records().LockUpdateData();
  EXPECT_TRUE(data->download_records.at("client").interrupted);
  EXPECT_EQ(data->download_records.at("client").amount_of_data, 77u);
}

TEST_F(MarkInterruptedTest, WithoutACurrentPartOnlyTheReportIsMarked) {
  const auto held = collector.Hold();
  collector.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_UNPACK);
  collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_UNPACK);
  // No part is being updated.
  settings.currentPart.clear();
  collector.Keeper().MarkInterrupted();
  EXPECT_TRUE(collector.Records().LockReport()->unpack_interrupted);
  EXPECT_TRUE(collector.Records().LockUpdateData()->unpack_records.empty());
}

// Each collector counts into records of its own and keeps its own report state:
// what one is told leaves another as it was.
TEST(StatisticsCollectorTest, TwoCollectorsKeepApart) {
  qx::test::RecordedStatisticsSettings settings;
  settings.currentPart = L"client";
  qx::test::OwnStatistics first;
  qx::test::OwnStatistics second;
  const qx::test::ScopedStatisticsSettings firstGiven(first.collector, settings);
  const qx::test::ScopedStatisticsSettings secondGiven(second.collector, settings);
  first.collector.Records().SetSessionId("0123456789ABCDEF0123456789ABCDEF");
  first.collector.Tell([](StatisticsCollector& c) {
    c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_UNPACK);
    c.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_UNPACK);
    c.Keeper().SetEventsUrl("http://127.0.0.1:1/stats");
    c.Keeper().SetReportPending();
  });
  first.collector.Tell([](StatisticsCollector& c) { c.Keeper().MarkInterrupted(); });

  EXPECT_TRUE(first.collector.Records().LockReport()->unpack_interrupted);
  EXPECT_TRUE(first.collector.Records().LockUpdateData()->unpack_records.at("client").interrupted);
  EXPECT_FALSE(second.collector.Records().LockReport()->unpack_interrupted);
  EXPECT_TRUE(second.collector.Records().LockUpdateData()->unpack_records.empty());
  EXPECT_EQ(second.collector.Records().SessionId(), "unknown");
  const auto held = second.collector.Hold();
  EXPECT_FALSE(held->Keeper().IsReportPending());
  EXPECT_TRUE(held->Keeper().GetEventsUrl().empty());
  EXPECT_EQ(held->Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_NONE);
}

// The report and the update data share one lock that its holder may take again: code
// that holds the report reaches the update data. With a lock that is not recursive the
// child below deadlocks, and the alarm ends it with a failure instead of a hang.
TEST(StatisticsRecordsDeathTest, OneThreadMayHoldBothRecords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(10);
        StatisticsRecords records;
        const auto report = records.LockReport();
        const auto data = records.LockUpdateData();
        const auto again = records.LockReport();
        std::_Exit(&*again == &*report ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A report that throws is dropped, and its handle lets go of both locks: another
// thread then reaches the collector and the preferences its settings read. A lock
// left held makes the child hang, and the alarm ends it with a failure.
TEST(StatisticsCollectorDeathTest, AFailedReportIsDroppedAndLeavesBothLocksFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void(StatisticsCollector&)> failures[] = {
      [](StatisticsCollector&) { throw std::runtime_error("statistics"); },
      [](StatisticsCollector&) { throw 7; },
  };
  for (const auto& failure : failures) {
    EXPECT_EXIT(
        {
          ::alarm(10);
          const qx::test::OwnPreferences preferences(false);
          const PreferencesStatisticsSettings settings(preferences.Ref());
          qx::test::OwnStatistics own;
          StatisticsCollector& collector = own.collector;
          const qx::test::ScopedStatisticsSettings given(collector, settings);
          collector.Tell(failure);
          std::thread other([&preferences, &collector] {
            collector.Hold()->Keeper().SetReportPending();
            preferences.Lock();
          });
          other.join();
          std::_Exit(collector.Hold()->Keeper().IsReportPending() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
