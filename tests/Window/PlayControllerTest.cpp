// The play command with a real game client (the sample game's client program):
// its switches, the client mutex handed over and taken back, closing or watching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxProcess.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/NamedEvent.h"
#include "Support/HeadlessWindows.h"
#include "Support/WaitFor.h"
#include "Window/FakeWindowParts.h"
#include "Window/PageVocabulary.h"
#include "Window/PlayController.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"

namespace {

using qx::String;
using qx::platform::HeadlessHtmlView;
using qx::utils::LauncherInfoSingle;
namespace fs = std::filesystem;

constexpr const wchar_t* kPlayCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

// Runs a real client process in the test folder. Launcher and client share the named client mutex,
// and a named event tells the client to end, so each test can follow who holds the mutex and when.
class PlayControllerTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    ::setenv("QX_SAMPLE_CLIENT_SECONDS", "600", 1);
    // The play command looks for the client under this name in the game folder. The client writes
    // its record, altivane.args, to the same place.
    fs::copy_file(QX_SAMPLE_CLIENT_PATH, dir.Path() / "altivane");
    services->realPlay = true;
    // Only names listed here become switches: "safe" gives -safe and "reset_graphics" gives -rg.
    Prefs()->GetLaunchTypesConfig().SetSupportedTypes({L"safe", L"reset_graphics"});
    // The launcher holds the client mutex while it runs.
    ASSERT_TRUE(services->AcquireClientMutex());
    // The launcher's first acquisition belongs to the setup. Cleared here, the list shows only
    // what the play command does with the mutex.
    services->clientMutexSteps.clear();
    OpenQuitEvent();
    MakeWindow();
  }

  void TearDown() override {
    // The client is ended first, while the quit event still exists. The window and its watch go
    // next, then the launcher's mutex, and the base class comes last.
    EndClient();
    window.reset();
    services->clientMutex.reset();
    ::unsetenv("QX_SAMPLE_CLIENT_SECONDS");
    PreferencesTest::TearDown();
  }

  void Send(const std::string& body) {
    View().SimulateRequest(kPlayCommandUrl, "POST", body);
    Pump();
  }

  // What the client was given, once it has written it.
  std::string ClientRecord() { return dir.WaitForFile("altivane.args", std::chrono::seconds(30)); }

  // Tells a running client to end, and waits until it has let go of the client mutex.
  bool EndClient() {
    // No event means that the client has already been told to end, so TearDown may call this again
    // after a test has done so.
    if (!pvt_quit) return true;
    pvt_quit->Set();
    // The client holds the mutex for as long as it runs, so getting it shows that the client has
    // let go. Lock(0) tries without waiting, and WaitFor repeats the try for up to 30 seconds.
    const bool free = qx::test::WaitFor([] { return qx::ipc::NamedMutex(L"altv_client_mutex").Lock(0) == qx::S_OK; },
                                        std::chrono::seconds(30));
    pvt_quit.reset();
    return free;
  }

  // Whether the chain is complete decides what play does after the start: with a complete chain
  // the launcher closes, otherwise it stays and watches the client. The ASSERT leaves only this
  // helper, not the test that calls it.
  static void CompleteChain() {
    auto info = LauncherInfoSingle::GetLocked();
    qx::Content& content = info->GetChainsConfig();
    for (const String& part : content.GetChainParts()) content.SetPartCompleted(part, true);
    ASSERT_TRUE(content.IsChainCompleted());
  }

  std::vector<HeadlessHtmlView::Call> CallsOf(const wchar_t* name) {
    std::vector<HeadlessHtmlView::Call> calls;
    for (const auto& call : View().Calls()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  bool LogHas(std::int32_t level, const std::wstring& text) { return log.Count(level, text) != 0; }

  void OpenQuitEvent() { pvt_quit = std::make_unique<qx::platform::SharedEvent>(L"altv_sample_client_quit"); }

 private:
  std::unique_ptr<qx::platform::SharedEvent> pvt_quit;
};

TEST_F(PlayControllerTest, ACompleteChainStartsTheClientWithItsSwitchesAndClosesWithReasonFour) {
  CompleteChain();
  Send("cmd=PCMD_ON_PLAY&launch_options=safe");

  // The record holds the arguments one to a line and then the state of the mutex. "held" shows
  // that the client got the mutex, which it could do only after the launcher had released it.
  EXPECT_EQ(ClientRecord(), "altv_wait_for_mutex\n-safe\nmutex: held\n");
  // No "acquired" follows, because a launcher that closes leaves the mutex to the client.
  EXPECT_EQ(services->clientMutexSteps, (std::vector<std::string>{"release"}));
  EXPECT_EQ(services->exitCode, ExitCode(EXIT_REASON_USER_STARTED_GAME).Word());
  EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
  EXPECT_FALSE(window->IsClientWatched());
  EXPECT_TRUE(LogHas(0, L"User has launched client. Executable: altivane -safe"));
  // The client goes on after the launcher has let go of it.
  EXPECT_TRUE(EndClient());
}

TEST_F(PlayControllerTest, EachLaunchTypeIsOneSwitchArgument) {
  struct Case {
    const char* options;
    const char* record;
  };
  // Semicolon, comma and blank all separate names, and empty names are skipped. The switches do
  // not follow the posted order: "reset_graphics,, safe safe" gives -rg and then -safe once.
  const Case cases[] = {
      {"cmd=PCMD_ON_PLAY", "altv_wait_for_mutex\nmutex: held\n"},
      {"cmd=PCMD_ON_PLAY&launch_options=", "altv_wait_for_mutex\nmutex: held\n"},
      {"cmd=PCMD_ON_PLAY&launch_options=safe%3Breset_graphics", "altv_wait_for_mutex\n-rg\n-safe\nmutex: held\n"},
      {"cmd=PCMD_ON_PLAY&launch_options=reset_graphics%2C%2C+safe+safe", "altv_wait_for_mutex\n-rg\n-safe\nmutex: held\n"},
      // A name that is no launch type gives no switch; nothing reaches the client as a shell word.
      {"cmd=PCMD_ON_PLAY&launch_options=%24%28reboot%29", "altv_wait_for_mutex\nmutex: held\n"},
  };
  CompleteChain();
  for (const Case& c : cases) {
    // A record left by the case before would satisfy the wait at once and be compared with the
    // wrong options.
    fs::remove(dir.Path() / "altivane.args");
    // The chain is complete, so the previous case has closed its window.
    MakeWindow();
    Send(c.options);
    EXPECT_EQ(ClientRecord(), c.record) << c.options;
    ASSERT_TRUE(EndClient()) << c.options;
    // Brings back the state that SetUp made: the launcher holds the mutex, and a new quit event
    // replaces the one that EndClient dropped.
    ASSERT_TRUE(services->AcquireClientMutex());
    OpenQuitEvent();
  }
}

TEST_F(PlayControllerTest, AnIncompleteChainKeepsWatchingAndTakesTheMutexBackWhenTheClientEnds) {
  services->activities.clear();
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(window->IsUpdateRunning());
  const auto update = services->activities.back();
  View().ClearCalls();

  Send("cmd=PCMD_ON_PLAY");
  EXPECT_EQ(ClientRecord(), "altv_wait_for_mutex\nmutex: held\n");
  EXPECT_EQ(services->exitCode, 0u);
  EXPECT_TRUE(Received(WM_CLOSE).empty());
  EXPECT_TRUE(window->IsClientWatched());
  // This reason is what lets the launcher start the update again when the client ends.
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_CLIENT_STARTED);
  EXPECT_FALSE(window->IsUpdateRunning());
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);
  const auto shown = CallsOf(L"ShowTrackableMessageBox");
  ASSERT_EQ(shown.size(), 1u);
  // The last argument names the box, and the call that hides it later must use the same name.
  EXPECT_EQ(shown[0].args, (std::vector<std::wstring>{LocalizedText(L"CLIENT_RUNNING_TITLE"),
                                                      LocalizedText(L"CLIENT_RUNNING_MSG"), L"5120",
                                                      L"id_message_box_client_running"}));

  const int startsBefore = update->starts.load();
  ASSERT_TRUE(EndClient());
  // The watch's end message arrives; the launcher takes the mutex back and goes on updating.
  ASSERT_TRUE(qx::test::WaitFor([this] {
    // The end of the client arrives as a message to the window, so waiting without pumping would
    // never see it. Two steps mean the release at the start and the acquisition after the end.
    Pump();
    return services->clientMutexSteps.size() == 2;
  }));
  EXPECT_EQ(services->clientMutexSteps, (std::vector<std::string>{"release", "acquired"}));
  const auto hidden = CallsOf(L"HideTrackableMessageBox");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].args, (std::vector<std::wstring>{L"id_message_box_client_running"}));
  // The record is the one taken before play, so one more start shows that the stopped update
  // itself goes on.
  EXPECT_EQ(update->starts.load(), startsBefore + 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
}

TEST_F(PlayControllerTest, AWindowThatGoesWhileTheClientRunsLetsTheClientGoOn) {
  Send("cmd=PCMD_ON_PLAY");
  ASSERT_EQ(ClientRecord(), "altv_wait_for_mutex\nmutex: held\n");
  ASSERT_TRUE(window->IsClientWatched());
  // Destroying the window also ends its watch on the client.
  window.reset();
  // The watch ended without ending the client: it still holds the mutex.
  bool taken = true;
  // The flag starts as true, so the check below passes only if the lock was really tried and
  // refused. The join comes before the flag is read and keeps the captured reference valid.
  std::thread([&taken] { taken = qx::ipc::NamedMutex(L"altv_client_mutex").Lock(0) == qx::S_OK; }).join();
  EXPECT_FALSE(taken);
  EXPECT_TRUE(EndClient());
  // With the window gone nothing takes the mutex back, even after the client has ended.
  EXPECT_EQ(services->clientMutexSteps, (std::vector<std::string>{"release"}));
}

TEST_F(PlayControllerTest, AMissingClientShowsTheCriticalBoxAndKeepsTheMutex) {
  fs::remove(dir.Path() / "altivane");
  Send("cmd=PCMD_ON_PLAY");
  // The file is looked for before the mutex is released, so a missing client leaves the mutex with
  // the launcher throughout.
  EXPECT_TRUE(services->clientMutexSteps.empty());
  EXPECT_TRUE(LogHas(2, L"Client executable file was not found"));
  const auto boxes = CallsOf(L"ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].args[0], LocalizedText(L"ALTV_APP_TITLE"));
  EXPECT_NE(boxes[0].args[1].find(String::Format(LocalizedText(L"APP_ERROR_CLIENT_NOT_FOUND"), L"altivane")),
            std::wstring::npos);
  EXPECT_EQ(services->exitCode, 0u);
}

TEST_F(PlayControllerTest, ARefusedClientIsNeverTriedAsRootAndGivesTheMutexBack) {
  // Not executable: refused (access denied), and not tried again in another way.
  fs::permissions(dir.Path() / "altivane", fs::perms::owner_read | fs::perms::owner_write);
  Send("cmd=PCMD_ON_PLAY");

  // Here the file exists, so the mutex is released before the start is tried. When the start fails
  // the launcher has to take it back, as it goes on running.
  EXPECT_EQ(services->clientMutexSteps, (std::vector<std::string>{"release", "acquired"}));
  EXPECT_TRUE(LogHas(2, L"Failed to launch client"));
  const auto boxes = CallsOf(L"ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].args[1].find(LocalizedText(L"APP_ERROR_CLIENT_START")), std::wstring::npos);
  EXPECT_FALSE(window->IsClientWatched());
  EXPECT_EQ(services->exitCode, 0u);
}

// The client's end alone, against a fake of the window's narrow interfaces: the
// update comes back only when the client's start had stopped it.
class PlayControllerAloneTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  // Both parts and frame must stay declared before play, whose constructor is given them.
  qx::test::FakeWindowParts parts;
  QXFrameWnd frame;
  PlayController play{parts, parts, parts, frame, parts};
};

TEST_F(PlayControllerAloneTest, TheClientsEndRestartsOnlyAnUpdateItsStartHadStopped) {
  struct Case {
    std::uint32_t stopReason;
    std::vector<std::string> calls;
  };
  // The mutex comes first in every case. An update that was paused, or not stopped at all, is left
  // as it is; only the reason set by the client's start brings RestartUpdate.
  const std::vector<Case> cases = {
      {UPDATE_STOP_REASON_NONE, {"AcquireClientMutex"}},
      {UPDATE_STOP_REASON_PAUSED, {"AcquireClientMutex"}},
      {UPDATE_STOP_REASON_CLIENT_STARTED, {"AcquireClientMutex", "RestartUpdate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopReason);
    parts.calls.clear();
    parts.stopReason = c.stopReason;
    // Called directly, so no client, watch or message is needed to test the decision.
    play.OnClientProcessTerminated();
    // The launcher takes the client mutex back whatever the update does.
    EXPECT_EQ(parts.calls, c.calls);
  }
}

}  // namespace
