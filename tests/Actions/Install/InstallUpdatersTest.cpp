// The install action's post-update step with a scripted updater runner: which
// modules run and in what order, what a failing module does to the install, the
// progress in units, and a stop while a module runs.
#include <gtest/gtest.h>

#include <future>

#include "Base/qxLog.h"
#include "Config/qxLauncherInfo.h"
#include "InstallTestSupport.h"
#include "Platform/Time.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
using qx::test::InstallTest;
using qx::test::RegisteredUpdaters;
using qx::test::WriteBytes;
namespace fs = std::filesystem;

TEST_F(InstallTest, ThePartsModulesRunInTheOrderOfTheirPaths) {
  const fs::path patch = work / "p";
  WriteBytes(patch / "qx_b_client_patch.so", "complete");
  WriteBytes(patch / "qx_a_client_patch.so", "complete");
  WriteBytes(game / "qx_x_content_patch.so", "fail");             // another part's
  WriteBytes(game / "qx_client_patch.so", "fail");                // no name between the dashes
  fs::create_directories(game / "qx_c_client_patch.so");          // a folder is no module
  fs::create_directories(patch / "qx_d_client_patch.so" / "sub");

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(action->UpdatersRan());
  EXPECT_EQ(RegisteredUpdaters(), (std::vector<std::wstring>{(game / "qx_a_client_patch.so").wstring(),
                                                             (game / "qx_b_client_patch.so").wstring()}));
  EXPECT_EQ(log.Count(LOG_INFO, L"post-update process(id = 1). file: \"qx_a_client_patch.so\""), 1u);
  EXPECT_EQ(log.Count(LOG_INFO, L"post-update process(id = 2). file: \"qx_b_client_patch.so\""), 1u);
  // The page heard that the updaters began.
  EXPECT_NE(std::find(posts.buttons.begin(), posts.buttons.end(), 3u), posts.buttons.end());
}

TEST_F(InstallTest, AFailedModuleOfTheSystemPartIsLeftToTheNewestLauncherOnce) {
  struct Case {
    const wchar_t* part;
    bool forceUpdatersBefore;
    bool failed;
  };
  const Case cases[] = {
      {L"launcher", false, false},  // retried under the newest launcher
      {L"launcher", true, true},    // already retried: the install fails
      {L"client", false, true},     // not a system part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.part).ToUtf8() + (c.forceUpdatersBefore ? " forced" : ""));
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1"}, L"");
    if (c.forceUpdatersBefore) Prefs()->GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
    log.Clear();
    posts.critical.clear();
    fs::remove_all(game);
    WriteBytes(game / (std::wstring(L"qx_m_") + c.part + L"_patch.so"), "fail");

    auto action = MakeAction(c.part);
    action->SetUpdatersOnly(true);
    RunToEnd(*action);

    EXPECT_EQ(action->IsFailed(), c.failed);
    EXPECT_TRUE(Prefs()->GetOptions().HasFlags(OPTION_FORCE_UPDATERS) == (c.forceUpdatersBefore || !c.failed));
    EXPECT_EQ(log.Count(LOG_INFO, L"Trying to launch them with the newest Launcher."), c.failed ? 0u : 1u);
    EXPECT_EQ(action->UpdatersRan(), !c.failed);
    if (c.failed) {
      ASSERT_EQ(posts.critical.size(), 1u);
      EXPECT_NE(posts.critical[0].find(ActionText(L"UPDATE_ERROR_INSTALL_PATCH")), String::npos);
      EXPECT_EQ(log.Count(LOG_ERROR, L"post-update process(id = 1). what: updater's inner error"), 1u);
    } else {
      EXPECT_TRUE(posts.critical.empty());
    }
  }
}

TEST_F(InstallTest, ProgressCountsUnitsAndAStopEndsARunningModule) {
  // Units: the work folder, a.txt, _service, service.xml and the module file 1
  // each, the full copy 200: 205 to bring in; the module 200; the service file
  // lists 3. While the module runs at half its progress: (205 + 100) / 408.
  const fs::path patch = work / "p";
  WriteBytes(patch / "a.txt", "a");
  WriteBytes(game / "b.bin", "old");
  MakeDiff(patch, "b.bin", "pnxfc", "old", "new");
  WriteBytes(patch / "qx_m_client_patch.so", "hang");
  WriteBytes(patch / "_service/service.xml",
             "<patch_service_info><files_to_delete><file>x</file><file>y</file><file>z</file>"
             "</files_to_delete></patch_service_info>");
  std::atomic<std::uint64_t> ticks{1000000};
  qx::platform::SetTickSourceForTesting([&] { return ticks += 1000; });  // a second per look
  struct RealTicks {
    ~RealTicks() { qx::platform::SetTickSourceForTesting({}); }
  } realTicksAfterwards;

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  const auto expected = 305.0 / 408.0;
  const bool reached = qx::test::WaitFor(
      [&] {
        action->Run();
        return std::abs(action->GetProgress() - expected) < 1e-6;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(reached) << action->GetProgress();
  EXPECT_FALSE(action->IsFinished());
  EXPECT_EQ(qx::test::ReadBytes(game / "b.bin"), "new");

  // The page's progress texts follow the work in hand.
  const String updatersText = qx::Content::GetSelectedChainText(L"client") + L" " +
                              ActionText(L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS");
  qx::test::WaitFor([&] {
    action->Run();
    std::lock_guard guard(posts.lock);
    return !posts.statuses.empty() && posts.statuses.back().first == updatersText;
  });
  {
    std::lock_guard guard(posts.lock);
    EXPECT_EQ(posts.statuses.back().first, updatersText);
    EXPECT_EQ(posts.statuses.back().second, 2u);
    ASSERT_FALSE(posts.progressBars.empty());
    EXPECT_EQ(posts.progressBars.back(), 74);
  }

  // Deleting the action stops the worker, which is still polling the module.
  auto deleted = std::async(std::launch::async, [&] { action.reset(); });
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(fs::exists(patch / "_service/service.xml")) << "the cleaning never began";
}

TEST_F(InstallTest, UpdatersOnlyRunsTheModulesInTheGameFolder) {
  WriteBytes(game / "qx_one_client_patch.so", "complete");
  WriteBytes(game / "qx_two_client_patch.so", "complete");
  WriteBytes(game / "_service/service.xml",
             "<patch_service_info><files_to_delete><file>qx_one_client_patch.so</file>"
             "</files_to_delete></patch_service_info>");
  auto action = MakeAction(L"client");
  action->SetUpdatersOnly(true);
  RunToEnd(*action);
  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(action->UpdatersRan());
  EXPECT_EQ(RegisteredUpdaters(), (std::vector<std::wstring>{(game / "qx_one_client_patch.so").wstring(),
                                                             (game / "qx_two_client_patch.so").wstring()}));
  EXPECT_DOUBLE_EQ(action->GetProgress(), 1.0);
  // Only the modules run: nothing is deleted, no difference is applied.
  EXPECT_TRUE(fs::exists(game / "qx_one_client_patch.so"));
  EXPECT_TRUE(fs::exists(game / "_service/service.xml"));
  ASSERT_FALSE(posts.buttons.empty());
  EXPECT_EQ(posts.buttons.front(), 3u);
  EXPECT_EQ(posts.launchStates.front(), false);
}

}  // namespace
