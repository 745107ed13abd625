// The launcher's own page in the real window (GTK and WebKitGTK): it loads,
// sends its load command, is filled by the handlers, shows what worker threads
// post, and sends the commands of its controls with their fields. The tests
// use the page's controls the way a click does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/ExitCode.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Platform/WindowSystem.h"
#include "Support/ChildProcess.h"
#include "Support/FakeActivity.h"
#include "Window/Display/RecordingWindowSystem.h"
#include "Window/LauncherPage.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageOptions.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/qxPostCmd.h"

namespace {

using namespace std::chrono_literals;
using qx::String;
using qx::platform::WindowSystem;
using qx::test::RecordingWindowSystem;

constexpr auto kWait = 120s;  // a deadline for a broken run, not a speed check: WebKit starts slowly on a loaded machine

// The launcher's services, with an update activity that only counts and the
// play and options commands recorded.
class PageServices : public LauncherWndServices {
 public:
  // The record is shared between the fake activity and this list, so a test can still read starts
  // and deleted after the launcher has destroyed the activity.
  std::unique_ptr<Activity> CreateUpdateActivity() override {
    updates.push_back(std::make_shared<qx::test::FakeActivity::Record>());
    return std::make_unique<qx::test::FakeActivity>(L"ActivityUpdate", updates.back());
  }
  void OnPlay(QXLauncherWnd&, const qx::http::PostCmd& command) override { plays.push_back(command); }
  void OnChangeOptions(QXLauncherWnd&, const PageOptions& options) override { optionChanges.push_back(options); }
  // Reports success, which makes the page show the OPENPORTS_SUCCEED text in the support tab test.
  bool RunOpenPortsElevated() override {
    ++openPortsRuns;
    return true;
  }
  qx::String BuildContentList() override { return contentList; }
  qx::String GetInstallationId() override { return L"page-install-id"; }
  void SetExitCode(std::uint32_t word) override { exitCode = word; }

  // Kept as the raw word the launcher passes; a test decodes it with ExitCode::FromWord to get the
  // reason.
  std::uint32_t exitCode = 0;
  std::vector<std::shared_ptr<qx::test::FakeActivity::Record>> updates;
  std::vector<qx::http::PostCmd> plays;
  std::vector<PageOptions> optionChanges;
  int openPortsRuns = 0;
  // Starts as the base class's own list. Tests that need other content assign it before OpenPage,
  // so that it is in place when the page is filled.
  qx::String contentList = LauncherWndServices::BuildContentList();
};

// Where screenshots of the page's states go, when asked for (QX_PAGE_SCREENSHOTS).
const char* ScreenshotFolder() { return std::getenv("QX_PAGE_SCREENSHOTS"); }

// Puts a recording window system and PageServices in place of the installed ones for the length of
// a test, and puts the previous ones back afterwards. A test calls OpenPage first, then drives the
// page through Eval, WaitForPage and Click, and checks what reached services or system. Page and
// launcher answer each other through the loop, so results are waited for with the loop running,
// not read straight after a call.
class LauncherPageTest : public qx::test::PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    // The launcher's languages; the page offers them in its options.
    Prefs()->GetSupportedLangs() = {L"en", L"de", L"ru"};
    Prefs()->SetLang(L"en");
    Prefs()->SetDisplayScaling(DISPLAY_SCALING_ON);
    // Screenshots of the root window see the page only without the engine's GL compositing.
    if (ScreenshotFolder()) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    std::unique_ptr<WindowSystem> gtk = qx::platform::CreateGtkWindowSystem();
    ASSERT_NE(gtk, nullptr) << "no display: run under xvfb-run";
    auto recording = std::make_unique<RecordingWindowSystem>(std::move(gtk));
    // The raw pointer is taken before ownership moves into Install. It serves the test until
    // TearDown installs the previous system again; services below follows the same pattern.
    system = recording.get();
    pvt_previousSystem = WindowSystem::Install(std::move(recording));
    auto page = std::make_unique<PageServices>();
    services = page.get();
    pvt_previousServices = LauncherWndServices::Install(std::move(page));
  }

  void TearDown() override {
    // The window goes first, while the services and the window system it uses are still installed.
    // The loop then runs for 100 ms so that work left over from closing can finish, and this needs
    // system to be alive. Swapping the previous objects back has to come after both.
    window.reset();
    Loop().RunUntil([] { return false; }, 100ms);
    LauncherWndServices::Install(std::move(pvt_previousServices));
    WindowSystem::Install(std::move(pvt_previousSystem));
    PreferencesTest::TearDown();
  }

  qx::platform::UiLoop& Loop() { return system->GetLoop(); }

  // Opens the page of the language and waits for its load command to be handled.
  void OpenPage(const wchar_t* lang = L"en") {
    // The ASSERT lines in this helper leave OpenPage, not the calling test, so a test goes on
    // after a failed opening.
    window = std::make_unique<QXLauncherWnd>(LocalizedPageUrl(L"altv_launcher", lang).c_str());
    ASSERT_TRUE(window->IsWindow());
    QXFrameWnd::SetMainWnd(window.get());
    // A recorded update activity is the sign that the load command was handled. The list has to be
    // empty before the call, or this wait ends at once; a test that opens a second page clears it
    // first.
    ASSERT_TRUE(Loop().RunUntil([this] { return !services->updates.empty(); }, kWait)) << "no load command";
    // The handler's calls reach the page after the command; wait for the last of them.
    ASSERT_TRUE(WaitForPage(L"Launcher.speedLimits.length > 0"));
  }

  // Runs script text in the page; its result when it is a string.
  String Eval(const String& script) {
    // Held by shared pointer because the callback may still come after the wait below has given up
    // and Eval has returned.
    auto outcome = std::make_shared<std::pair<bool, String>>(false, String());
    // The text is passed as the argument of the page's own eval, so the result is the value of its
    // last expression. That is why scripts run for their effect end in 'ok', and why numbers and
    // booleans are wrapped in String().
    const bool sent = window->GetView()->CallScript(L"eval", {script}, [outcome](bool, const String& text) {
      outcome->first = true;
      outcome->second = text;
    });
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. After a failure Eval returns an empty string, which matches none of the 'yes' or 'ok'
    // answers its callers look for.
    EXPECT_TRUE(sent);
    EXPECT_TRUE(Loop().RunUntil([outcome] { return outcome->first; }, kWait)) << script.ToUtf8();
    return outcome->second;
  }

  // Waits until the script's condition holds in the page.
  bool WaitForPage(const String& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Asks the page again and again, letting the loop run for 20 ms between two questions so that
    // pending calls can take effect. The brackets keep the whole condition as the test of the ?:
    // expression.
    while (std::chrono::steady_clock::now() < deadline) {
      if (Eval(L"(" + condition + L") ? 'yes' : 'no'") == L"yes") return true;
      Loop().RunUntil([] { return false; }, 20ms);
    }
    ADD_FAILURE() << "the page never had " << condition.ToUtf8();
    return false;
  }

  // Clicks an element of the page the way the user does.
  void Click(const String& selector) {
    // Takes the first match and calls the element's own click(), which does nothing on a disabled
    // button. A selector without a match gives 'missing' and fails with the selector in the
    // message, instead of passing as a click without effect.
    EXPECT_EQ(Eval(L"(function(){ var e = $(" + Quote(selector) + L")[0]; if (!e) return 'missing'; e.click(); return 'ok'; })()"),
              L"ok")
        << selector.ToUtf8();
  }

  // Makes a single-quoted script literal: a'b becomes 'a\'b', and a backslash is doubled. Line
  // breaks are not escaped, so the text has to be a single line.
  static String Quote(const String& text) {
    String quoted = L"'";
    for (wchar_t c : text) {
      if (c == L'\'' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    return quoted + L"'";
  }

  // The condition is never true, so the loop runs for the full time. Tests use it before checking
  // that something did not happen, to give a wrong command or dialog time to show up.
  void Pump(std::chrono::milliseconds time = 200ms) { Loop().RunUntil([] { return false; }, time); }

  void Screenshot(const char* name) {
    const char* folder = ScreenshotFolder();
    if (!folder) return;
    Pump(1500ms);  // fades and transitions end
    qx::test::ChildProcess shot("/usr/bin/import", {"-window", "root", std::string(folder) + "/" + name + ".png"});
    shot.Wait(kWait);
  }

  // Neither pointer owns its object; both objects were handed to Install in SetUp.
  RecordingWindowSystem* system = nullptr;
  PageServices* services = nullptr;
  std::unique_ptr<QXLauncherWnd> window;

 private:
  std::unique_ptr<WindowSystem> pvt_previousSystem;
  std::unique_ptr<LauncherWndServices> pvt_previousServices;
};

// Opening the page must create one update activity and start it once. The play button stays
// disabled, because nothing has called SetLaunchButtonEnabled yet.
TEST_F(LauncherPageTest, TheLoadCommandFillsThePageAndStartsTheUpdate) {
  OpenPage();
  EXPECT_EQ(window->GetDocumentWidth(), 800);
  EXPECT_EQ(window->GetDocumentHeight(), 580);
  ASSERT_EQ(services->updates.size(), 1u);
  EXPECT_EQ(services->updates[0]->starts, 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  // Rebuilds the list text from what the page parsed, as label=bytes joined by commas. Equality
  // with the launcher's own text shows that no entry was lost or changed on the way.
  EXPECT_EQ(Eval(L"Launcher.speedLimits.map(function(s){return s.label + '=' + s.bytes;}).join(',')"),
            LauncherPageBridge::BuildSpeedLimitList());
  EXPECT_EQ(Eval(L"String(Launcher.zoomList !== null)"), L"true");
  EXPECT_EQ(Eval(L"document.getElementById('play_button').disabled ? 'disabled' : 'enabled'"), L"disabled");
  Screenshot("idle");
}

TEST_F(LauncherPageTest, WhatAWorkerThreadPostsAppearsOnThePage) {
  OpenPage();
  std::thread worker([] {
    PostSetStatusMsg(L"Downloading <b>patch 2 of 5</b>", STATUS_TYPE_DOWNLOADING, 0);
    PostSetProgressBar(42, L"210.00MB of 500.00MB", L"5.20MB/s");
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  });
  // The loop does not run while this thread is in join, so the Post functions have to return
  // without waiting for the page. Their effects show up once WaitForPage runs the loop.
  worker.join();
  ASSERT_TRUE(WaitForPage(L"document.getElementById('progress_fill').style.width === '42%'"));
  // innerHTML is compared with the posted text to show that the markup arrives as elements and is
  // not escaped.
  EXPECT_EQ(Eval(L"document.getElementById('status_msg').innerHTML"), L"Downloading <b>patch 2 of 5</b>");
  EXPECT_EQ(Eval(L"document.getElementById('status_msg').className"), L"DOWNLOADING");
  EXPECT_EQ(Eval(L"document.getElementById('status_icon').className"), L"DOWNLOADING_ICON");
  // The speed stands on a line of its own above the stats and the percentage. The line break is
  // replaced by / so that both lines fit in one string.
  EXPECT_EQ(Eval(L"document.getElementById('progress_text').innerText.replace(/\\n/g, '/')"),
            L"5.20MB/s/210.00MB of 500.00MB | 42%");
  ASSERT_TRUE(WaitForPage(L"$('#pbtn_CANCEL').is(':visible')"));
  Screenshot("downloading");

  // The failure has to change the whole state: the status class turns to ERROR, the bar disappears
  // and the retry button takes its place. The box is posted separately and its span is found by
  // class, so its text is treated as markup too.
  std::thread([] {
    PostFailedState(L"The update server does not answer.");
    ShowCriticalBox(L"Update", L"The file <span class=\"ui-dialog-path\">/games/altivane/data.pak</span> is locked.",
                    nullptr, nullptr, 0);
  }).join();
  ASSERT_TRUE(WaitForPage(L"$('.ui-dialog:visible .message-box').length === 1"));
  // jQuery's text() reads the document's text, not its styled look, so the page itself turns the
  // title into capitals.
  EXPECT_EQ(Eval(L"$('.ui-dialog:visible .ui-dialog-title').text()"), L"UPDATE");
  EXPECT_EQ(Eval(L"document.getElementById('status_msg').className"), L"ERROR");
  EXPECT_EQ(Eval(L"$('#progress_bar').is(':visible') ? 'shown' : 'hidden'"), L"hidden");
  EXPECT_EQ(Eval(L"$('.ui-dialog:visible .ui-dialog-path').text()"), L"/games/altivane/data.pak");
  ASSERT_TRUE(WaitForPage(L"$('#pbtn_RETRY').is(':visible')"));
  Screenshot("error");
  Click(L".ui-dialog:visible .ui-dialog-buttonset button");
  EXPECT_TRUE(WaitForPage(L"$('.ui-dialog:visible').length === 0"));
}

TEST_F(LauncherPageTest, ProgressIsClampedAndTextFollowsTheStats) {
  OpenPage();
  struct Case {
    const wchar_t* percent;
    const wchar_t* stats;
    const wchar_t* speed;
    const wchar_t* width;
    const wchar_t* text;
  };
  // 150 is cut to 100 and -5 is raised to 0. At 0 without stats the text is empty, at 37 it is the
  // percentage alone, and 60 with stats gives "3 of 5 | 60%".
  const Case cases[] = {
      {L"150", L"", L"", L"100%", L"100%"},
      {L"-5", L"", L"", L"0%", L""},
      {L"0", L"", L"", L"0%", L""},
      {L"37", L"", L"", L"37%", L"37%"},
      {L"60", L"3 of 5", L"", L"60%", L"3 of 5 | 60%"},
  };
  for (const Case& c : cases) {
    window->SetProgress(std::wcstol(c.percent, nullptr, 10), c.stats, c.speed);
    // The width is waited for because SetProgress reaches the page through the loop; the text is
    // read once the bar has moved.
    ASSERT_TRUE(WaitForPage(L"document.getElementById('progress_fill').style.width === '" + String(c.width) + L"'"));
    EXPECT_EQ(Eval(L"document.getElementById('progress_text').innerText"), c.text) << String(c.percent).ToUtf8();
  }
  // The page's own first status shows the bar.
  EXPECT_EQ(Eval(L"$('#progress_bar').is(':visible') ? 'shown' : 'hidden'"), L"shown");
}

TEST_F(LauncherPageTest, ExitAsksAndYesClosesTheLauncherAsUserClosed) {
  // While the game installs, closing asks first.
  Prefs()->SetInstallModeEnabled(true);
  OpenPage();
  window->OnPostCmd_Exit(qx::http::PostCmd());
  // A question box; a second exit does not open another.
  ASSERT_TRUE(WaitForPage(L"$('.ui-dialog:visible .message-box').length === 1"));
  window->OnPostCmd_Exit(qx::http::PostCmd());
  // Gives a second question time to appear, so that the count of 1 below means something.
  Pump();
  EXPECT_EQ(Eval(L"String($('.ui-dialog:visible .message-box').length)"), L"1");
  // No: the question goes and may come again.
  Click(L".ui-dialog:visible .ui-dialog-buttonset button:nth-child(2)");
  ASSERT_TRUE(WaitForPage(L"$('.ui-dialog:visible').length === 0"));
  EXPECT_TRUE(window->IsWindow());

  // This time the exit starts at the page's own close button, while the calls above went straight
  // to the handler.
  Click(L"#btn_close");
  ASSERT_TRUE(WaitForPage(L"$('.ui-dialog:visible .message-box').length === 1"));
  Click(L".ui-dialog:visible .ui-dialog-buttonset button:nth-child(1)");
  // The window closes but its object stays in the fixture, so IsWindow can still be asked. The
  // activity's record also outlives the activity, which lets deleted be read afterwards.
  ASSERT_TRUE(Loop().RunUntil([this] { return !window->IsWindow(); }, kWait));
  EXPECT_EQ(ExitCode::FromWord(services->exitCode).GetReason(), EXIT_REASON_USER_CLOSED);
  EXPECT_TRUE(services->updates[0]->deleted);  // the update stopped before the window closed
}

// A game whose one client is ready to play.
constexpr const wchar_t* kReadyContent =
    L"{\"content\":{\"active_type\":\"sd\",\"switch_to_type\":\"\",\"is_wow64\":\"true\",\"force_completed\":\"false\","
    L"\"logo_overlay\":{},\"content_type\":{\"sd\":{\"selectable\":\"true\",\"sys_check\":\"false\",\"ready\":\"true\","
    L"\"description\":\"Standard\"}}}}";

TEST_F(LauncherPageTest, PlayButtonAndLaunchTypesSendThePlayCommand) {
  services->contentList = kReadyContent;
  OpenPage();
  // The key "safe" names the menu entry through data-key and comes back as the launch_options
  // value when the entry is clicked.
  window->InitLaunchTypes(
      L"{\"launch_types\":{\"safe\":{\"description_heading\":\"Safe mode\",\"description_paragraph\":\"Plain settings\"}}}");
  window->SetLaunchButtonEnabled(true);
  ASSERT_TRUE(WaitForPage(L"!document.getElementById('play_button').disabled"));
  Click(L"#play_button");
  ASSERT_TRUE(Loop().RunUntil([this] { return services->plays.size() == 1; }, kWait));
  // The whole field map is compared, so a plain play must carry an empty launch_options and no
  // further fields.
  EXPECT_EQ(services->plays[0].fields, (std::map<std::wstring, String>{{L"cmd", L"PCMD_ON_PLAY"}, {L"launch_options", L""}}));

  Click(L"#play_menu_button");
  ASSERT_TRUE(WaitForPage(L"$('#launch_menu').is(':visible')"));
  Click(L"#launch_menu .launch-type[data-key='safe']");
  ASSERT_TRUE(Loop().RunUntil([this] { return services->plays.size() == 2; }, kWait));
  EXPECT_EQ(String(services->plays[1].GetValue(L"launch_options")), L"safe");

  // Disabled, neither the button nor Enter plays.
  window->SetLaunchButtonEnabled(false);
  ASSERT_TRUE(WaitForPage(L"document.getElementById('play_button').disabled"));
  // Neither attempt may add a play while the button is disabled. Once it is enabled again, a
  // single Enter has to bring the count from 2 to 3.
  Click(L"#play_button");
  Eval(L"$(document).trigger($.Event('keydown', {keyCode: 13, which: 13})); 'ok'");
  window->SetLaunchButtonEnabled(true);
  ASSERT_TRUE(WaitForPage(L"!document.getElementById('play_button').disabled"));
  Eval(L"$(document).trigger($.Event('keydown', {keyCode: 13, which: 13})); 'ok'");
  ASSERT_TRUE(Loop().RunUntil([this] { return services->plays.size() == 3; }, kWait));

  // Enter does not play while a dialog covers the page.
  Click(L"#btn_options");
  ASSERT_TRUE(WaitForPage(L"$('#options_dialog').is(':visible')"));
  Eval(L"$(document).trigger($.Event('keydown', {keyCode: 13, which: 13})); 'ok'");
  Pump(300ms);
  // The three are the plain play, the safe one and the Enter after enabling. A late command from
  // the disabled attempts or from the Enter behind the dialog would raise the count.
  EXPECT_EQ(services->plays.size(), 3u);
}

TEST_F(LauncherPageTest, PressingOnTheHeaderStartsADragButNotOnItsButtons) {
  OpenPage();
  // The button is tried first, while the mouse is still free. It lies in the header, so its press
  // must not be taken for a press on the header itself.
  Eval(L"$('#btn_minimize').trigger($.Event('mousedown', {which: 1})); 'ok'");
  Pump(300ms);
  EXPECT_FALSE(window->GetFrame()->HasMouseCapture());
  Eval(L"$('#header').trigger($.Event('mousedown', {which: 1, clientX: 300, clientY: 20})); 'ok'");
  EXPECT_TRUE(Loop().RunUntil([this] { return window->GetFrame()->HasMouseCapture(); }, kWait));
  // The press was made by script and no release follows it, so the capture is given back here
  // before the window is torn down.
  window->GetFrame()->ReleaseMouse();
}

TEST_F(LauncherPageTest, PlayAsksFirstWhenTheChosenContentIsNotReady) {
  // The active type sd is ready, but the chosen type hd is not. The question's title and text come
  // from the sd entry, the one that would be played now, and the title is shown in capitals.
  services->contentList =
      L"{\"content\":{\"active_type\":\"sd\",\"switch_to_type\":\"hd\",\"is_wow64\":\"true\","
      L"\"force_completed\":\"false\",\"logo_overlay\":{\"text\":\"HD\"},\"content_type\":{"
      L"\"sd\":{\"selectable\":\"true\",\"sys_check\":\"false\",\"ready\":\"true\",\"description\":\"Standard\","
      L"\"play_dialog_title\":\"Play now?\",\"play_dialog_text\":\"HD is still downloading.\"},"
      L"\"hd\":{\"selectable\":\"true\",\"sys_check\":\"false\",\"ready\":\"false\",\"description\":\"HD\"}}}}";
  OpenPage();
  window->SetLaunchButtonEnabled(true);
  ASSERT_TRUE(WaitForPage(L"!document.getElementById('play_button').disabled"));
  EXPECT_EQ(Eval(L"$('#logo_overlay').text()"), L"HD");
  Click(L"#play_button");
  ASSERT_TRUE(WaitForPage(L"$('.ui-dialog:visible #play_question').length === 1"));
  EXPECT_EQ(Eval(L"$('.ui-dialog:visible .ui-dialog-title').text()"), L"PLAY NOW?");
  // Waits before checking that the click alone sent no play command; the command may go out when
  // the question's first button is clicked.
  Pump();
  EXPECT_TRUE(services->plays.empty());
  Click(L".ui-dialog:visible .ui-dialog-buttonset button:nth-child(1)");
  ASSERT_TRUE(Loop().RunUntil([this] { return services->plays.size() == 1; }, kWait));
  // The alert at the play button: the chosen content is not ready, the active one is.
  EXPECT_TRUE(WaitForPage(L"$('#play_alert').is(':visible')"));
  window->CloseClientAlertPermanently();
  EXPECT_TRUE(WaitForPage(L"!$('#play_alert').is(':visible')"));
}

TEST_F(LauncherPageTest, ProgressButtonsSendTheirCommands) {
  OpenPage();
  // The button is set by hand because the fake update activity only counts and reports no progress
  // of its own.
  window->SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  ASSERT_TRUE(WaitForPage(L"$('#pbtn_CANCEL').is(':visible')"));
  Click(L"#pbtn_CANCEL");
  // The pause stops the update and shows the way back.
  ASSERT_TRUE(Loop().RunUntil([this] { return window->GetUpdateStopReason() == UPDATE_STOP_REASON_PAUSED; }, kWait));
  ASSERT_TRUE(WaitForPage(L"$('#pbtn_CONTINUE').is(':visible') && !$('#pbtn_CANCEL').is(':visible')"));
  EXPECT_EQ(Eval(L"document.getElementById('status_msg').className"), L"WARNING");
  EXPECT_FALSE(window->IsUpdateRunning());
  Click(L"#pbtn_CONTINUE");
  // Continuing has to undo the whole pause: the update runs, the cancel button is back and the
  // stop reason returns to UPDATE_STOP_REASON_NONE.
  ASSERT_TRUE(Loop().RunUntil([this] { return window->IsUpdateRunning(); }, kWait));
  ASSERT_TRUE(WaitForPage(L"$('#pbtn_CANCEL').is(':visible')"));
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
}

TEST_F(LauncherPageTest, TheOptionsDialogSendsEveryField) {
  OpenPage();
  // These three values become the ones in force before the dialog opens. The wait after them
  // covers the port and the three languages from SetUp, so the dialog is not opened half filled.
  window->SetOptionsTorrentPort(6881);
  window->SetOptionsDownloadingSpeedLimit(1048576);
  window->SetOptionsAutoUpdateType(2);
  ASSERT_TRUE(WaitForPage(L"Launcher.torrentPort === 6881 && Launcher.langs.length === 3"));
  Click(L"#btn_options");
  ASSERT_TRUE(WaitForPage(L"$('#options_dialog').is(':visible')"));
  EXPECT_EQ(Eval(L"String($('#lang_columns .lang-item').length)"), L"3");
  // Nothing changed yet: nothing to apply.
  EXPECT_EQ(Eval(L"String($('#btn_options_save').prop('disabled'))"), L"true");
  Screenshot("options");

  Click(L".lang-item[data-lang='de']");
  Click(L".options-tabs li[data-tab='updates']");
  // 1048576 is the limit set above, so the dialog must open with that choice already selected.
  EXPECT_EQ(Eval(L"$('#speed_choice').val()"), L"1048576");
  // The typed limit counts in units of 1024 bytes: 100 arrives as 100 * 1024 = 102400. Setting a
  // value by script raises no event, so change and input are triggered by hand for the page to
  // notice.
  Eval(L"$('#speed_choice').val('custom').trigger('change'); $('#speed_typed').val('100').trigger('input'); 'ok'");
  Eval(L"$('#opt_port').trigger('focus').val('7000'); 'ok'");
  ASSERT_TRUE(WaitForPage(L"!$('#btn_options_save').prop('disabled')"));
  EXPECT_TRUE(WaitForPage(L"$('#options_restart_notice').is(':visible')"));
  Screenshot("options_updates");
  Click(L"#btn_options_save");
  ASSERT_TRUE(Loop().RunUntil([this] { return services->optionChanges.size() == 1; }, kWait));
  const PageOptions& options = services->optionChanges[0];
  EXPECT_EQ(options.downloadingSpeedLimit, 102400u);
  EXPECT_EQ(options.torrentPort, 7000);
  EXPECT_EQ(options.lang, String(L"de"));
  // The test leaves the seeding mode and window scaling controls alone, yet they arrive with the
  // changed fields. The update type 2 is the value set at the start, so the command carries the
  // full state of the dialog and not just the differences.
  EXPECT_EQ(options.seedingMode, 1);
  EXPECT_EQ(options.autoUpdateType, 2);
  EXPECT_EQ(options.windowScaling, 1);
  EXPECT_TRUE(WaitForPage(L"!$('#options_dialog').is(':visible')"));
}

TEST_F(LauncherPageTest, TheSupportTabOpensPortsAndStartsTheRecovery) {
  // Set before OpenPage so that the page is loaded with it; the test then expects the integrity
  // button to be visible.
  Prefs()->SetDisplayRecovery(DISPLAY_RECOVERY_SHOWN);
  OpenPage();
  Click(L"#btn_options");
  Click(L".options-tabs li[data-tab='support']");
  ASSERT_TRUE(WaitForPage(L"$('#btn_open_ports').is(':visible') && $('#btn_integrity').is(':visible')"));
  Click(L"#btn_open_ports");
  ASSERT_TRUE(WaitForPage(L"$('#openports_tip').is(':visible')"));
  // The tip is shown once the elevated run has reported back, so the count can be read without a
  // further wait.
  EXPECT_EQ(services->openPortsRuns, 1);
  EXPECT_EQ(Eval(L"$('#openports_tip').text()"), LocalizedText(L"OPENPORTS_SUCCEED"));
  Screenshot("options_support");

  Click(L"#btn_integrity");
  ASSERT_TRUE(WaitForPage(L"$('#integrity_dialog').is(':visible')"));
  // The options dialog may still be visible as well, so :last picks the later dialog in the
  // document.
  Click(L".ui-dialog:visible:last .ui-dialog-buttonset button:nth-child(1)");
  // The recovery restarts the update; the dialogs are gone.
  ASSERT_TRUE(Loop().RunUntil([this] { return services->updates[0]->starts == 2; }, kWait));
  EXPECT_TRUE(WaitForPage(L"$('.ui-dialog:visible').length === 0"));
}

TEST_F(LauncherPageTest, TypedValuesOutOfRangeAreNotAccepted) {
  OpenPage();
  Click(L"#btn_options");
  ASSERT_TRUE(WaitForPage(L"$('#options_dialog').is(':visible')"));
  Click(L".options-tabs li[data-tab='updates']");
  // One value below and one above the accepted range. jQuery's trigger runs the handlers before it
  // returns, so the save button can be checked without waiting.
  for (const wchar_t* typed : {L"0", L"1000000"}) {
    Eval(L"$('#speed_choice').val('custom').trigger('change'); $('#speed_typed').val('" + String(typed) +
         L"').trigger('input'); 'ok'");
    EXPECT_EQ(Eval(L"String($('#btn_options_save').prop('disabled'))"), L"true") << String(typed).ToUtf8();
  }
  // An invalid port goes back to the one in force when the field is left.
  Eval(L"$('#opt_port').trigger('focus').val('70000'); 'ok'");
  // 70000 is above the highest port, 65535. Only focus is triggered and no input event, so the
  // page has to find the new value by itself, hence the wait.
  ASSERT_TRUE(WaitForPage(L"$('#opt_port').hasClass('invalid')"));
  Eval(L"$('#opt_port').trigger('blur'); 'ok'");
  // This test never sets a port, so 6881 is the value the page got while loading.
  EXPECT_EQ(Eval(L"$('#opt_port').val()"), L"6881");
}

TEST_F(LauncherPageTest, FieldValuesReachTheLauncherUnchanged) {
  OpenPage();
  // Several commands at once arrive, in order, each with its own text.
  const String strange = L"a\"b' & c <d> +1 %41 \u00fc\u20ac";
  Eval(L"navigate('https://example.com/?q=' + " + Quote(strange) + L"); mailTo(" + Quote(strange) +
       L"); navigate('javascript:alert(1)'); 'ok'");
  // Three commands are sent but two openings are expected, as the javascript: address must be
  // dropped. The pause after the wait gives it time to turn up. In the mail URI % becomes %25, so
  // %41 arrives as %2541, and the euro sign becomes its three UTF-8 bytes %E2%82%AC.
  ASSERT_TRUE(Loop().RunUntil([this] { return system->opened.size() == 2; }, kWait));
  Pump(300ms);
  // The address arrives whole; the mail URI carries it percent-encoded.
  EXPECT_EQ(system->opened,
            (std::vector<std::wstring>{L"https://example.com/?q=" + strange,
                                       L"mailto:a%22b'%20%26%20c%20%3Cd%3E%20+1%20%2541%20%C3%BC%E2%82%AC"}));
}

TEST_F(LauncherPageTest, TrackableBoxesAreReplacedAndHidden) {
  OpenPage();
  window->ShowTrackableMessageBox(L"Wait", L"first", MBF_ICONWARNING | MBF_NOCLOSE, L"box_1");
  // The same id is used again, so the second box has to take the place of the first: one dialog is
  // visible and it holds the second text.
  window->ShowTrackableMessageBox(L"Wait", L"second", MBF_ICONWARNING | MBF_NOCLOSE, L"box_1");
  ASSERT_TRUE(WaitForPage(L"$('#box_1 .mb-text').text() === 'second'"));
  EXPECT_EQ(Eval(L"String($('.ui-dialog:visible').length)"), L"1");
  // MBF_NOCLOSE takes the close button off the title bar, which leaves hiding the box to the
  // launcher.
  EXPECT_EQ(Eval(L"$('.ui-dialog:visible .ui-dialog-titlebar-close').is(':visible') ? 'close' : 'none'"), L"none");
  window->HideTrackableMessageBox(L"box_1");
  // Hiding removes the element itself, so the id is free again. The restart message below is
  // checked for visibility alone.
  ASSERT_TRUE(WaitForPage(L"document.getElementById('box_1') === null"));
  window->ShowRestartMsg();
  // Asking twice must still leave a single restart dialog.
  window->ShowRestartMsg();
  ASSERT_TRUE(WaitForPage(L"$('#id_restart_dialog').is(':visible')"));
  EXPECT_EQ(Eval(L"String($('.ui-dialog:visible').length)"), L"1");
  window->CloseRestartMsg();
  EXPECT_TRUE(WaitForPage(L"!$('#id_restart_dialog').is(':visible')"));
}

TEST_F(LauncherPageTest, DynamicContentNeedsItsMarkerClassAndStaysInASandboxedFrame) {
  OpenPage();
  // The outer class is the marker that lets the content be shown. The image cannot load, so its
  // onerror handler would change the page's title if scripts ran in the frame.
  const wchar_t* html =
      L"<div class=\"b-dinamic-background\"><h2 id=\"news_title\">Season 3</h2>"
      L"<img src=\"missing.png\" onerror=\"parent.document.title='taken'\"></div>";
  window->SetDynamicContent(html);
  ASSERT_TRUE(WaitForPage(L"$('#news_content .news-frame').is(':visible')"));
  // In a frame of its own, without scripts and cut off from the page that sends commands.
  EXPECT_EQ(Eval(L"$('#news_content .news-frame').attr('sandbox')"), L"");
  // The HTML is handed to the frame word for word; the protection comes from the sandbox and not
  // from changing the text.
  EXPECT_EQ(Eval(L"$('#news_content .news-frame').attr('srcdoc')"), html);
  // An empty sandbox attribute applies every restriction and gives the frame an origin of its own,
  // so even the page reads null here. The heading is then not found in the page's own document
  // either.
  EXPECT_EQ(Eval(L"String($('#news_content .news-frame')[0].contentDocument)"), L"null");
  EXPECT_EQ(Eval(L"String($('#news_title').length)"), L"0");
  EXPECT_EQ(Eval(L"Launcher.installationId"), L"page-install-id");
  // This text lacks the marker class, as an error page from a server would, so the news area gives
  // way to the error notice.
  window->SetDynamicContent(L"<html><body>Service unavailable</body></html>");
  EXPECT_TRUE(WaitForPage(L"$('#news_error').is(':visible') && !$('#news_content').is(':visible')"));
}

// Checks the addresses alone and opens no window. fr and xx fall back to the en folder, while de
// and ru get folders of their own.
TEST_F(LauncherPageTest, OtherLanguagesGetTheEnglishPage) {
  EXPECT_EQ(LocalizedPageUrl(L"altv_launcher", L"fr"), L"res://altv_launcher/htm/altv/html/localized/en/launcher.htm");
  EXPECT_EQ(LocalizedPageUrl(L"altv_launcher", L"xx"), L"res://altv_launcher/htm/altv/html/localized/en/launcher.htm");
  for (const wchar_t* lang : {L"de", L"ru"}) {
    const String url = LocalizedPageUrl(L"altv_launcher", lang);
    EXPECT_EQ(url, String::Format(L"res://altv_launcher/htm/altv/html/localized/%s/launcher.htm", lang));
  }
}

TEST_F(LauncherPageTest, LocalizedPagesLoadAndSpeakTheirLanguage) {
  for (const wchar_t* lang : {L"de", L"ru"}) {
    OpenPage(lang);
    EXPECT_EQ(Eval(L"document.documentElement.lang"), lang);
    // The button text must differ from the English one, which shows that the page's strings are
    // translated and not just its lang attribute.
    EXPECT_NE(Eval(L"getLocalized('BtnYes')"), L"Yes");
    window->SetStatusMsg(LocalizedText(L"UPDATE_STATE_COMPLETE"), STATUS_TYPE_COMPLETED);
    window->SetLaunchButtonEnabled(true);
    Screenshot(String(L"completed_" + String(lang)).ToUtf8().c_str());
    // The old window goes before the next page opens, and the records are cleared so that OpenPage
    // waits for the new page's load command and not for the previous one.
    window.reset();
    services->updates.clear();
    Pump();
  }
}

}  // namespace
