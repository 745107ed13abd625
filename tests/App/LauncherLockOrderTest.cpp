// The lock order of the statistics collector, the preferences and the file lock,
// with the seams the launcher installs: file retries mark the statistics, and the
// collector reads the current part from the preferences.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "App/LauncherSeamsTestSupport.h"
#include "Base/qxFileOps.h"
#include "Config/PreferencesTestSupport.h"
#include "Stats/StatisticsCollector.h"
#include "Support/FakeSleep.h"

namespace {

using qx::String;
using qx::utils::LauncherInfoSingle;

class LockOrderTest : public qx::test::PreferencesTest {
 protected:
  qx::test::ScopedLauncherSeams seams;
  StatisticsCollector& collector = seams.statistics.collector;
};


// Runs the work on a thread of its own and tells whether it ended in time. A
// deadlock would leave the thread stuck, so the process is ended instead of hanging.
bool EndsInTime(const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  ADD_FAILURE() << "deadlock";
  std::_Exit(1);
}

// The work runs holding the preferences lock while another thread reports to the
// statistics. That thread takes the preferences before the collector, as every
// reporter does, so it never holds the collector while waiting for the work.
std::function<void()> WhileAnotherThreadReports(StatisticsCollector& collector, std::function<void()> work) {
  return [&collector, work] {
    auto prefs = LauncherInfoSingle::GetLocked();
    std::promise<void> started;
    std::thread statistics([&started, &collector] {
      started.set_value();
      collector.Tell([](StatisticsCollector& held) { held.Keeper().SetReportPending(); });
    });
    started.get_future().wait();
    work();
    { auto released = std::move(prefs); }
    statistics.join();
  };
}

TEST_F(LockOrderTest, FileRetryUnderThePreferencesLockEndsWhileAnotherThreadReports) {
  const qx::test::FakeSleep sleep;
  dir.WriteFile("a", "x");
  std::filesystem::create_directory(dir.Path() / "sub");
  // A rename into another folder fails with a lasting error: every retry tries
  // to mark the statistics interrupted.
  EXPECT_TRUE(EndsInTime(WhileAnotherThreadReports(collector, [&] {
    EXPECT_THROW(qx::utils::RenameFileSafe(qx::utils::JoinPath(dir.Wide(), L"a"),
                                           qx::utils::JoinPath(dir.Wide(), L"sub/b")),
                 qx::SysException);
  })));
  EXPECT_EQ(sleep.Sleeps().size(), 5u);
}

TEST_F(LockOrderTest, FileRetryUnderThePreferencesLockMarksTheStatistics) {
  const qx::test::FakeSleep sleep;
  dir.WriteFile("a", "x");
  std::filesystem::create_directory(dir.Path() / "sub");
  collector.Tell([](StatisticsCollector& held) {
    held.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_UNPACK);
    held.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_UNPACK);
  });
  Chains().SelectInitialChain({L"sd1"}, L"");
  Chains().SetCurrentPart(L"client");
  {
    auto prefs = Prefs();
    EXPECT_THROW(qx::utils::RenameFileSafe(qx::utils::JoinPath(dir.Wide(), L"a"),
                                           qx::utils::JoinPath(dir.Wide(), L"sub/b")),
                 qx::SysException);
  }
  EXPECT_TRUE(collector.Records().LockReport()->unpack_interrupted);
  // The collector asks the preferences for the current part.
  EXPECT_TRUE(collector.Records().LockUpdateData()->unpack_records["client"].interrupted);
}

TEST_F(LockOrderTest, AppTypeFileIsWrittenWhileAnotherThreadReports) {
  Chains().SelectInitialChain({L"hd1"}, L"");
  EXPECT_TRUE(EndsInTime(WhileAnotherThreadReports(collector, [] { Chains().SaveAppType(); })));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "app_type.xml"));
}

}  // namespace
