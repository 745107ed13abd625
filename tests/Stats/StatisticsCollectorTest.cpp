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
#include "Support/StatisticsReset.h"

namespace {

class MarkInterruptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::test::ResetStatistics();
    settings.currentPart = L"client";
  }
  void TearDown() override { qx::test::ResetStatistics(); }

  qx::test::RecordedStatisticsSettings settings;
  qx::test::ScopedStatisticsSettings given{settings};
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
    qx::test::ResetStatistics();
    StatisticsCollector& collector = StatisticsCollector::Instance();
    {
      const auto held = StatisticsCollector::Lock();
      collector.Keeper().SetReportPhase(c.reportPhase);
      collector.Keeper().SetPartPhase(c.partPhase);
      collector.Keeper().MarkInterrupted();
    }
    const auto report = GetLockedStatisticsReport();
    EXPECT_EQ(report->download_interrupted, c.download) << c.reportPhase;
    EXPECT_EQ(report->unpack_interrupted, c.unpack) << c.reportPhase;
    EXPECT_EQ(report->bdiffs_interrupted, c.bdiffs) << c.reportPhase;
    const auto data = GetLockedStatisticsUpdateData();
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
  GetLockedStatisticsUpdateData()->download_records["client"].amount_of_data = 77;
  StatisticsCollector& collector = StatisticsCollector::Instance();
  const auto held = StatisticsCollector::Lock();
  collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
  collector.Keeper().MarkInterrupted();
  const auto data = GetLockedStatisticsUpdateData();
  EXPECT_TRUE(data->download_records.at("client").interrupted);
  EXPECT_EQ(data->download_records.at("client").amount_of_data, 77u);
}

TEST_F(MarkInterruptedTest, WithoutACurrentPartOnlyTheReportIsMarked) {
  StatisticsCollector& collector = StatisticsCollector::Instance();
  const auto held = StatisticsCollector::Lock();
  collector.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_UNPACK);
  collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_UNPACK);
  // No part is being updated.
  settings.currentPart.clear();
  collector.Keeper().MarkInterrupted();
  EXPECT_TRUE(GetLockedStatisticsReport()->unpack_interrupted);
  EXPECT_TRUE(GetLockedStatisticsUpdateData()->unpack_records.empty());
}

// The report and the update data share one lock that its holder may take again: code
// that holds the report reaches the update data. With a lock that is not recursive the
// child below deadlocks, and the alarm ends it with a failure instead of a hang.
TEST(StatisticsManagerDeathTest, OneThreadMayHoldBothRecords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(10);
        const auto report = GetLockedStatisticsReport();
        const auto data = GetLockedStatisticsUpdateData();
        const auto again = GetLockedStatisticsReport();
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
          const qx::test::ScopedStatisticsSettings given(settings);
          StatisticsCollector::Report(failure);
          std::thread other([&preferences] {
            StatisticsCollector::Lock()->Keeper().SetReportPending();
            preferences.Lock();
          });
          other.join();
          std::_Exit(StatisticsCollector::Lock()->Keeper().IsReportPending() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
