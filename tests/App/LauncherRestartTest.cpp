// The launcher's restart: the arguments the new process gets, the staged launcher
// swapped into place, and what a failed restart leaves. The sample game's client
// program stands in for the launcher: it writes down its arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Activities/ActivityRunner.h"
#include "AppWindowTestSupport.h"
#include "Base/ExitCode.h"
#include "Base/qxNamedMutex.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/NamedEvent.h"
#include "Platform/ProcessImage.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
namespace fs = std::filesystem;

constexpr const wchar_t* kCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

class LauncherRestartTest : public qx::test::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    ::setenv("QX_SAMPLE_CLIENT_SECONDS", "600", 1);
    pvt_quit = std::make_unique<qx::platform::SharedEvent>(L"altv_sample_client_quit");
    ASSERT_TRUE(application->AcquireLauncherMutex());
    ASSERT_TRUE(application->AcquireClientMutex());
  }
  void TearDown() override {
    // The stand-in launchers end.
    pvt_quit->Set();
    pvt_quit.reset();
    ::unsetenv("QX_SAMPLE_CLIENT_SECONDS");
    AppWindowTest::TearDown();
  }

  void PutLauncher(const std::string& name) const { fs::copy_file(QX_SAMPLE_CLIENT_PATH, dir.Path() / name); }
  std::string NewProcessArguments() const {
    return dir.WaitForFile("altv_launcher.args", std::chrono::seconds(30));
  }
  static bool MutexFree(const wchar_t* name) {
    // From another thread: this one may still count holds of its own.
    bool free = false;
    std::thread([&] { free = qx::ipc::NamedMutex(name).Lock(0) == qx::S_OK; }).join();
    return free;
  }

 private:
  std::unique_ptr<qx::platform::SharedEvent> pvt_quit;
};

TEST_F(LauncherRestartTest, APlainRestartStartsTheLauncherWithRestartAndEndsThisOne) {
  PutLauncher("altv_launcher");
  // Staged files are only taken when they are said to be staged.
  std::ofstream(dir.Path() / "altv_launcher.update") << "not a launcher";
  PostRestartLauncher(false, nullptr);
  Pump();
  EXPECT_EQ(NewProcessArguments(), "-restart\n");
  EXPECT_EQ(log.Count(0, L"restart launcher: cmd=\"-restart\""), 1u);
  EXPECT_EQ(application->GetExitCode(), ExitCode(EXIT_REASON_SELF_RESTART).Word());
  // The new process waits for these.
  EXPECT_TRUE(MutexFree(L"altv_launcher_mutex"));
  EXPECT_TRUE(MutexFree(L"altv_client_mutex"));
  EXPECT_EQ(application->GetTimerQueue(), nullptr);
  EXPECT_FALSE(window->IsWindow());
  EXPECT_EQ(window->GetActivityCount(), 0u);
  EXPECT_TRUE(fs::exists(dir.Path() / "altv_launcher.update"));
}

// A background run's caller waits for the whole update: the new launcher is not
// started beside this one but takes its process over once it has ended.
TEST_F(LauncherRestartTest, AStagedLauncherIsSwappedInAndTakesTheBackgroundRunsProcessOver) {
  app->mode = LAUNCHER_MODE_BACKGROUND;
  std::ofstream(dir.Path() / "altv_launcher") << "the old launcher";
  PutLauncher("altv_launcher.update");
  PostRestartLauncher(true, L"1.2.3");
  Pump();
  const qx::platform::ProcessImage* handOver = application->GetHandOver();
  ASSERT_NE(handOver, nullptr);
  EXPECT_EQ(handOver->Program(), (dir.Path() / "altv_launcher").string());
  EXPECT_EQ(handOver->Arguments(), (std::vector<std::string>{"-commit", "1.2.3", "-background"}));
  EXPECT_EQ(log.Count(0, L"restart launcher: cmd=\"-commit 1.2.3 -background\""), 1u);
  EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.args"));
  // Everything the shut-down frees is free before the process is handed over.
  EXPECT_EQ(application->GetExitCode(), ExitCode(EXIT_REASON_SELF_RESTART).Word());
  EXPECT_TRUE(MutexFree(L"altv_launcher_mutex"));
  EXPECT_TRUE(MutexFree(L"altv_client_mutex"));
  EXPECT_FALSE(window->IsWindow());
  EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.update"));
  // The previous launcher waits under a name of its own, which the clean-up leaves, for
  // the watcher that the new image starts with.
  EXPECT_EQ(dir.ReadFile("altv_launcher.previous"), "the old launcher");
  for (const auto& entry : fs::directory_iterator(dir.Path())) EXPECT_NE(entry.path().extension(), ".killme");
  ASSERT_NE(handOver->GetTakeOverWatch(), nullptr);
  EXPECT_EQ(handOver->GetTakeOverWatch()->Kept(), (dir.Path() / "altv_launcher.previous").string());
  EXPECT_EQ(handOver->GetTakeOverWatch()->Target(), (dir.Path() / "altv_launcher").string());
  EXPECT_EQ(dir.ReadFile("altv_launcher"), dir.ReadFile(QX_SAMPLE_CLIENT_PATH));
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("apply_updates"), std::string::npos);
}

TEST_F(LauncherRestartTest, StagedButNothingThereStillSetsTheOptionAndRestarts) {
  PutLauncher("altv_launcher");
  PostRestartLauncher(true, nullptr);
  Pump();
  EXPECT_EQ(NewProcessArguments(), "-restart\n");
  EXPECT_TRUE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("apply_updates"), std::string::npos);
}

TEST_F(LauncherRestartTest, ALauncherThatCannotStartLeavesTheFailedStateAndAnUpdateToRetry) {
  // The background run finds out before it would hand its process over.
  for (const std::int32_t mode : {LAUNCHER_MODE_NORMAL, LAUNCHER_MODE_BACKGROUND}) {
    SCOPED_TRACE(mode);
    app->mode = mode;
    View().ClearCalls();
    std::ofstream(dir.Path() / "altv_launcher") << "not a program";
    window->AddUpdateActivity();
    const std::uint32_t word = application->GetExitCode();
    const std::size_t logged = log.Count(2, L"start process: name=\"altv_launcher\" sys_error=\"");
    PostRestartLauncher(false, nullptr);
    Pump();
    EXPECT_EQ(log.Count(2, L"start process: name=\"altv_launcher\" sys_error=\""), logged + 1);
    EXPECT_EQ(application->GetHandOver(), nullptr);
    EXPECT_EQ(application->GetExitCode(), word);
    EXPECT_TRUE(window->IsWindow());
    EXPECT_FALSE(MutexFree(L"altv_launcher_mutex"));
    ASSERT_NE(window->FindUpdateActivity(), nullptr);
    EXPECT_FALSE(window->FindUpdateActivity()->IsRunning());
    bool critical = false;
    for (const auto& call : CallsOf(L"ShowMessageBox")) {
      critical = critical || call.args[1].find(LocalizedText(L"UPDATE_ERROR_LAUNCHER")) != std::wstring::npos;
    }
    EXPECT_TRUE(critical);
    EXPECT_EQ(CallsOf(L"setLaunchButtonEnabled").size(), 1u);
    EXPECT_EQ(CallsOf(L"CloseRestartMsg").size(), 1u);
  }
}

// A restart that fails after the swap (here the preferences cannot be saved): the
// previous launcher is back under its name, nothing stays kept, and the page shows the
// failed update.
TEST_F(LauncherRestartTest, ARestartThatFailsAfterTheSwapPutsThePreviousLauncherBack) {
  // Saved over a folder that is not empty: the save fails.
  fs::remove(dir.Path() / "altv_launcher.cfg");
  fs::create_directories(dir.Path() / "altv_launcher.cfg");
  std::ofstream(dir.Path() / "altv_launcher.cfg" / "in the way") << "x";
  for (const std::int32_t mode : {LAUNCHER_MODE_NORMAL, LAUNCHER_MODE_BACKGROUND}) {
    SCOPED_TRACE(mode);
    app->mode = mode;
    View().ClearCalls();
    std::ofstream(dir.Path() / "altv_launcher") << "the old launcher";
    PutLauncher("altv_launcher.update");
    window->AddUpdateActivity();
    const std::size_t back = log.Count(0, L"The previous launcher is back: ");
    PostRestartLauncher(true, L"1.2.3");
    Pump();
    EXPECT_EQ(application->GetHandOver(), nullptr);
    EXPECT_TRUE(window->IsWindow());
    EXPECT_EQ(dir.ReadFile("altv_launcher"), "the old launcher");
    EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.previous"));
    EXPECT_EQ(log.Count(0, L"The previous launcher is back: "), back + 1);
    bool critical = false;
    for (const auto& call : CallsOf(L"ShowMessageBox")) {
      critical = critical || call.args[1].find(LocalizedText(L"UPDATE_ERROR_LAUNCHER")) != std::wstring::npos;
    }
    EXPECT_TRUE(critical);
  }
  fs::remove_all(dir.Path() / "altv_launcher.cfg");
}

TEST_F(LauncherRestartTest, ChangingThePortOrTheLanguageRestartsTheLauncherAfterTheDelay) {
  for (const char* change : {"torrent_port=7000", "lang=de"}) {
    {
      auto info = Prefs();
      info->GetSupportedLangs() = {L"en", L"de"};
      info->SetLang(L"en");
      info->SetTorrentPort(6881);
    }
    fs::remove(dir.Path() / "altv_launcher.args");
    if (!fs::exists(dir.Path() / "altv_launcher")) PutLauncher("altv_launcher");
    if (!window->IsWindow()) {
      application->SetTimerQueue(std::make_unique<TimerQueue>([this] { return now.load(); }));
      MakeWindow();
    }
    View().SimulateRequest(kCommandUrl, "POST", std::string("cmd=PCMD_ON_CHANGE_OPTIONS&") + change);
    Settle();
    EXPECT_EQ(CallsOf(L"ShowRestartMsg").size(), 1u) << change;
    Advance(1499);
    EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.args")) << change;
    Advance(1);
    EXPECT_EQ(NewProcessArguments(), "-restart\n") << change;
    EXPECT_FALSE(window->IsWindow()) << change;
  }
}

}  // namespace
