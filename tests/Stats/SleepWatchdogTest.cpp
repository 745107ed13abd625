#include "Stats/SleepWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Support/RecordedStatisticsSettings.h"
#include "Support/OwnStatistics.h"

namespace {

// Each wait of the watchdog takes the next scripted time on the clock and times out;
// when the script is done, waits for the stop for real.
class ScriptedClock : public SleepWatchdog::Clock {
 public:
  explicit ScriptedClock(std::deque<std::uint64_t> waits) : pvt_waits(std::move(waits)) {}

  std::uint64_t GetTickCount64() override {
    std::lock_guard guard(pvt_lock);
    return pvt_now;
  }

  bool Wait(const SleepWatchdog::StopEvent& stop, std::uint32_t milliseconds) override {
    {
      std::lock_guard guard(pvt_lock);
      pvt_asked.push_back(milliseconds);
      if (!pvt_waits.empty()) {
        pvt_now += pvt_waits.front();
        pvt_waits.pop_front();
        return stop.IsSet();
      }
      pvt_done = true;
      pvt_signal.notify_all();
    }
    while (!stop.WaitFor(1000)) {
    }
    return true;
  }

  // Waits until every scripted wait has been taken and looked at.
  bool WaitUntilDone() {
    std::unique_lock guard(pvt_lock);
    return pvt_signal.wait_for(guard, std::chrono::seconds(10), [this] { return pvt_done; });
  }

  std::deque<std::uint32_t> Asked() {
    std::lock_guard guard(pvt_lock);
    return pvt_asked;
  }

 private:
  std::mutex pvt_lock;
  std::condition_variable pvt_signal;
  std::deque<std::uint64_t> pvt_waits;
  std::deque<std::uint32_t> pvt_asked;
  std::uint64_t pvt_now = 1000000;
  bool pvt_done = false;
};

class SleepWatchdogTest : public ::testing::Test {
 protected:
  // Fresh statistics in the download phase.
  void SetUp() override {
    statistics.Renew();
    settings.currentPart = L"client";
    statistics.With([](StatisticsCollector& collector) {
      collector.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
      collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
    });
  }

  // What the owner of a watchdog gives it: a sleep marks the statistics.
  SleepWatchdog::Slept Slept() {
    return [this] { statistics.Collector().Tell([](StatisticsCollector& c) { c.Keeper().MarkInterrupted(); }); };
  }

  qx::test::RecordedStatisticsSettings settings;
  qx::test::CaseStatistics statistics{&settings};

  bool DownloadMarked() {
    const bool phase = statistics.Records().LockReport()->download_interrupted;
    const auto data = statistics.Records().LockUpdateData();
    const bool part = data->download_records.count("client") && data->download_records.at("client").interrupted;
    EXPECT_EQ(phase, part);
    return phase;
  }
};

TEST_F(SleepWatchdogTest, OnlyAWaitThatTookOverTwoMinutesMarksTheRunningPhase) {
  const struct {
    const char* name;
    std::deque<std::uint64_t> waits;  // milliseconds each wait took on the clock
    bool marked;
  } cases[] = {
      {"awake", {60000, 60000, 60000}, false},
      {"a 90-second delay", {90000}, false},
      {"120 whole seconds", {120999}, false},
      {"121 whole seconds", {121000}, true},
      {"ten minutes asleep", {60000, 600000, 60000}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto clock = std::make_shared<ScriptedClock>(c.waits);
    SleepWatchdog watchdog(Slept(), clock);
    EXPECT_TRUE(watchdog.IsRunning());
    ASSERT_TRUE(clock->WaitUntilDone());
    EXPECT_EQ(DownloadMarked(), c.marked);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.IsRunning());
    for (const std::uint32_t asked : clock->Asked()) EXPECT_EQ(asked, 60000u);
  }
}

TEST_F(SleepWatchdogTest, OutsideAnUpdateNothingIsMarked) {
  statistics.With([](StatisticsCollector& collector) {
    collector.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_NONE);
    collector.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
  });
  auto clock = std::make_shared<ScriptedClock>(std::deque<std::uint64_t>{600000});
  SleepWatchdog watchdog(Slept(), clock);
  ASSERT_TRUE(clock->WaitUntilDone());
  EXPECT_FALSE(DownloadMarked());
}

TEST_F(SleepWatchdogTest, StoppingAWaitingWatchdogEndsItAtOnce) {
  auto watchdog = std::make_unique<SleepWatchdog>(Slept());  // the system clock: a real minute's wait
  EXPECT_TRUE(watchdog->IsRunning());
  EXPECT_TRUE(watchdog->Start());  // already running
  const auto start = std::chrono::steady_clock::now();
  watchdog->Stop();
  // Far below the minute it was waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(watchdog->IsRunning());
  EXPECT_TRUE(watchdog->Start());  // and it may run again
  watchdog.reset();
}

}  // namespace
