// The preferences between processes and threads: whole files for every reader, and
// the lock order of the statistics collector, the preferences and the file lock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "Base/qxFileOps.h"
#include "PreferencesTestSupport.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Support/ChildProcess.h"
#include "Support/FakeSleep.h"
#include "Support/StatisticsReset.h"

namespace {

using qx::String;
using qx::utils::LauncherInfo;
using qx::utils::LauncherInfoSingle;

class PreferencesConcurrencyTest : public qx::test::PreferencesTest {
 protected:
  void TearDown() override {
    qx::test::ResetStatistics();
    PreferencesTest::TearDown();
  }

  // A whole preferences document: it parses and its last element is there.
  static bool IsWhole(const std::string& bytes) {
    pugi::xml_document document;
    return document.load_buffer(bytes.data(), bytes.size()) &&
           document.select_node("/info/patch_info_urls") != nullptr;
  }
};

TEST_F(PreferencesConcurrencyTest, TwoProcessesSavingNeverLeaveABrokenFile) {
  constexpr int kSaves = 150;
  Prefs()->Save(InfoPath());
  qx::test::ChildProcess child =
      qx::test::ChildProcess::Helper({"save-preferences", dir.Path().string(), std::to_string(kSaves)});
  ASSERT_EQ(child.ReadLine(), std::optional<std::string>("ready"));

  int broken = 0;
  for (int i = 0; i < kSaves; ++i) {
    {
      auto prefs = Prefs();
      prefs->SetConnectionsLimit(2 + (i + 200) % 400);
      prefs->GetPatchInfoUrls() = {String::Format(L"http://parent/%d", i)};
      prefs->Save(InfoPath());
    }
    // A reader without the lock, and one with it.
    std::ifstream file(dir.Path() / "altv_launcher.cfg", std::ios::binary);
    std::stringstream unlocked;
    unlocked << file.rdbuf();
    if (!IsWhole(unlocked.str())) ++broken;
    String text;
    ASSERT_EQ(LauncherInfo::ReadFile(InfoPath(), text, nullptr, nullptr), 1);
    if (!IsWhole(text.ToUtf8())) ++broken;
  }
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), std::optional<std::string>("saved"));
  EXPECT_EQ(broken, 0);
  EXPECT_TRUE(IsWhole(dir.ReadFile("altv_launcher.cfg")));
  // Only the file and the registry store: no temporary sibling stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "altv_launcher.cfg" || name.rfind("registry.reg", 0) == 0) << name;
  }
}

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

// The work runs holding the preferences lock while another thread holds the
// collector's lock and waits for the preferences: the order that any other
// thread must keep to.
std::function<void()> WhileTheCollectorWaitsForThePreferences(std::function<void()> work) {
  return [work] {
    auto prefs = LauncherInfoSingle::GetLocked();
    std::promise<void> holding;
    std::thread statistics([&holding] {
      std::lock_guard guard(StatisticsCollector::Instance().GetLock());
      holding.set_value();
      auto later = LauncherInfoSingle::GetLocked();
    });
    holding.get_future().wait();
    work();
    { auto released = std::move(prefs); }
    statistics.join();
  };
}

TEST_F(PreferencesConcurrencyTest, FileRetryUnderThePreferencesLockDoesNotWaitForTheCollector) {
  const qx::test::FakeSleep sleep;
  dir.WriteFile("a", "x");
  std::filesystem::create_directory(dir.Path() / "sub");
  // A rename into another folder fails with a lasting error: every retry tries
  // to mark the statistics interrupted.
  EXPECT_TRUE(EndsInTime(WhileTheCollectorWaitsForThePreferences([&] {
    EXPECT_THROW(qx::utils::RenameFileSafe(qx::utils::JoinPath(dir.Wide(), L"a"),
                                           qx::utils::JoinPath(dir.Wide(), L"sub/b")),
                 qx::SysException);
  })));
  EXPECT_EQ(sleep.Sleeps().size(), 5u);
}

TEST_F(PreferencesConcurrencyTest, FileRetryUnderThePreferencesLockStillMarksAFreeCollector) {
  const qx::test::FakeSleep sleep;
  dir.WriteFile("a", "x");
  std::filesystem::create_directory(dir.Path() / "sub");
  {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    std::lock_guard guard(collector.GetLock());
    collector.SetReportPhase(StatisticsCollector::PHASE_UNPACK);
    collector.SetPartPhase(StatisticsCollector::PHASE_UNPACK);
  }
  Chains().SelectInitialChain({L"sd1"}, L"");
  Chains().SetCurrentPart(L"client");
  {
    auto prefs = Prefs();
    EXPECT_THROW(qx::utils::RenameFileSafe(qx::utils::JoinPath(dir.Wide(), L"a"),
                                           qx::utils::JoinPath(dir.Wide(), L"sub/b")),
                 qx::SysException);
  }
  EXPECT_TRUE(GetLockedStatisticsReport()->unpack_interrupted);
  // The collector asks the preferences for the current part.
  EXPECT_TRUE(GetLockedStatisticsUpdateData()->unpack_records["client"].interrupted);
}

TEST_F(PreferencesConcurrencyTest, AppTypeFileIsWrittenWhileTheCollectorIsBusy) {
  Chains().SelectInitialChain({L"hd1"}, L"");
  EXPECT_TRUE(EndsInTime(WhileTheCollectorWaitsForThePreferences([] { Chains().SaveAppType(); })));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "app_type.xml"));
}

}  // namespace
