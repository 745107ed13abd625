// The install action's post-update step with the real updater runner and the
// sample modules: which modules run and in what order, what a module that may
// not be loaded does to the install, the progress in units, and a stop while a
// module runs.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "Base/qxLog.h"
#include "Config/qxContentTexts.h"
#include "Config/qxLauncherInfo.h"
#include "InstallTestSupport.h"
#include "Platform/Time.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
using qx::test::InstallTest;
using qx::test::Signing;
using qx::test::WriteBytes;
namespace fs = std::filesystem;

TEST_F(InstallTest, ThePartsModulesRunInTheOrderOfTheirPaths) {
  const fs::path patch = work / "p";
  WriteBytes(patch / "a.txt", "a");
  InstallModule("v2", patch / "qx_b_client_patch.so");
  InstallModule("v6", patch / "qx_a_client_patch.so");
  // Neither another part's module nor a folder is run: loading these unsigned ones would fail the install.
  InstallModule("v4", game / "qx_x_content_patch.so", Signing::None);
  InstallModule("v5", game / "qx_client_patch.so", Signing::None);  // nothing between the two parts
  fs::create_directories(game / "qx_c_client_patch.so");
  fs::create_directories(patch / "qx_d_client_patch.so" / "sub");

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(action->UpdatersRan());
  EXPECT_TRUE(Ran("v6"));
  EXPECT_TRUE(Ran("v2"));
  EXPECT_FALSE(Ran("v4"));
  EXPECT_FALSE(Ran("v5"));
  const auto texts = log.Texts();
  const auto first =
      std::find(texts.begin(), texts.end(), L"post-update process(id = 0). file: \"qx_a_client_patch.so\"");
  const auto second =
      std::find(texts.begin(), texts.end(), L"post-update process(id = 1). file: \"qx_b_client_patch.so\"");
  EXPECT_NE(first, texts.end());
  EXPECT_NE(second, texts.end());
  EXPECT_LT(first, second);
  // The page heard that the updaters began.
  EXPECT_NE(std::find(posts.buttons.begin(), posts.buttons.end(), 3u), posts.buttons.end());
}

TEST_F(InstallTest, AModuleThatMayNotBeLoadedIsLeftToTheNewestLauncherOnceForTheSystemPart) {
  struct Case {
    const wchar_t* part;
    Signing signing;
    bool forceUpdatersBefore;
    bool failed;
  };
  const Case cases[] = {
      {L"launcher", Signing::None, false, false},     // retried under the newest launcher
      {L"launcher", Signing::OtherKey, true, true},   // already retried: the install fails
      {L"client", Signing::OtherKey, false, true},    // not a system part
      {L"client", Signing::None, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.part).ToUtf8() + (c.forceUpdatersBefore ? " forced" : "") +
                 (c.signing == Signing::None ? " unsigned" : " signed by another key"));
    ResetWorld();
    fs::remove(dir.Path() / "updater_v6.log");
    if (c.forceUpdatersBefore) Prefs()->GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
    InstallModule("v6", game / (std::wstring(L"qx_m_") + c.part + L"_patch.so"), c.signing);

    auto action = MakeAction(c.part);
    action->SetUpdatersOnly(true);
    RunToEnd(*action);

    EXPECT_FALSE(Ran("v6")) << "a module without a valid signature is never loaded";
    EXPECT_EQ(action->IsFailed(), c.failed);
    EXPECT_EQ(Prefs()->GetOptions().HasFlags(OPTION_FORCE_UPDATERS), c.forceUpdatersBefore || !c.failed);
    EXPECT_EQ(log.Count(LOG_INFO, L"Trying to launch them with the newest Launcher."), c.failed ? 0u : 1u);
    EXPECT_EQ(action->UpdatersRan(), !c.failed);
    std::lock_guard guard(posts.lock);
    if (c.failed) {
      ASSERT_EQ(posts.critical.size(), 1u);
      EXPECT_NE(posts.critical[0].find(ActionText(L"UPDATE_ERROR_INSTALL_PATCH")), String::npos);
      EXPECT_EQ(log.Count(LOG_ERROR, L"post-update process(id = 0). what: load updater error"), 1u);
    } else {
      EXPECT_TRUE(posts.critical.empty());
    }
  }
}

TEST_F(InstallTest, ProgressCountsUnitsAndAStopEndsARunningModule) {
  // Units: the work folder, a.txt, the module, its signature, _service and
  // service.xml 1 each, the full copy 200: 206 to bring in; the module 200; the
  // service file lists 3. While the module runs at half its progress:
  // (206 + 100) / 409.
  const fs::path patch = work / "p";
  WriteBytes(patch / "a.txt", "a");
  WriteBytes(game / "b.bin", "old");
  MakeDiff(patch, "b.bin", "pnxfc", "old", "new");
  InstallModule("v6", patch / "qx_m_client_patch.so");
  WritePlan("v6", "steps=1000000000\nprogress=0.5\n");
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
  const auto expected = 306.0 / 409.0;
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
  const String updatersText = qx::ContentTexts::GetSelectedChainText(Chains(), L"client") + L" " +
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
  InstallModule("v2", game / "qx_one_client_patch.so");
  InstallModule("v6", game / "qx_two_client_patch.so");
  WriteBytes(game / "_service/service.xml",
             "<patch_service_info><files_to_delete><file>kept.txt</file></files_to_delete></patch_service_info>");
  WriteBytes(game / "kept.txt", "kept");
  auto action = MakeAction(L"client");
  action->SetUpdatersOnly(true);
  RunToEnd(*action);
  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(action->UpdatersRan());
  EXPECT_TRUE(Ran("v2"));
  EXPECT_TRUE(Ran("v6"));
  EXPECT_DOUBLE_EQ(action->GetProgress(), 1.0);
  // Only the modules run: nothing is deleted.
  EXPECT_TRUE(fs::exists(game / "kept.txt"));
  EXPECT_TRUE(fs::exists(game / "_service/service.xml"));
  std::lock_guard guard(posts.lock);
  ASSERT_FALSE(posts.buttons.empty());
  EXPECT_EQ(posts.buttons.front(), 3u);
  ASSERT_FALSE(posts.launchStates.empty());
  EXPECT_FALSE(posts.launchStates.front());
}

}  // namespace
