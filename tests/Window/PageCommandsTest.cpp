// The page commands' handlers on the headless window: what each does to the
// page, the preferences, the activities and the exit code. Commands arrive as
// the page posts them, through the view and the launcher's command table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxPathVariables.h"
#include "Base/qxTextHelpers.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsManager.h"
#include "Support/HeadlessWindows.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/PageOptions.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
using qx::platform::HeadlessHtmlView;
using Call = HeadlessHtmlView::Call;

constexpr const wchar_t* kCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

class PageCommandsTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    MakeWindow();
  }

  // The page posts a command; the window handles it.
  void Send(const std::string& body) {
    View().SimulateRequest(kCommandUrl, "POST", body);
    Pump();
  }

  // The page's calls without the acknowledgements of arrived commands.
  std::vector<Call> Calls() {
    std::vector<Call> calls;
    for (const Call& call : View().Calls()) {
      if (call.name != L"cmdArrived") calls.push_back(call);
    }
    return calls;
  }

  std::vector<String> CallNames() {
    std::vector<String> names;
    for (const Call& call : Calls()) names.emplace_back(call.name);
    return names;
  }

  // The calls of one page function.
  std::vector<Call> CallsOf(const wchar_t* name) {
    std::vector<Call> calls;
    for (const Call& call : Calls()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  std::shared_ptr<qx::test::FakeActivity::Record> StartUpdate() {
    Send("cmd=PCMD_ON_LOAD_LAUNCHER");
    EXPECT_TRUE(window->IsUpdateRunning());
    View().ClearCalls();
    received.clear();
    return services->activities.back();
  }

  // The preferences file's path becomes one that cannot be written (its folder is a file).
  void MakePreferencesUnwritable() {
    std::ofstream(dir.Path() / "blocker") << "x";
    qx::utils::PathVariables::Instance().SetLauncherInfoFilePath((dir.Wide() + L"/blocker/altv_launcher.cfg").c_str());
  }
};

TEST_F(PageCommandsTest, CommandsReachTheirHandlersAndOthersAreDropped) {
  Send("cmd=PCMD_ON_PLAY&launch_options=safe+mode");
  ASSERT_EQ(services->plays.size(), 1u);
  EXPECT_STREQ(services->plays[0].GetValue(L"launch_options"), L"safe mode");
  EXPECT_EQ(services->plays[0].index, PCMD_ON_PLAY);

  // Not in the table, in the wrong case, or no command at all: nothing happens.
  for (const char* body : {"cmd=PCMD_ON_CHANGE_LANG&lang=de", "cmd=PCMD_ON_CHANGE_CONTENT&content=hd",
                           "cmd=pcmd_on_exit_yes", "cmd=", "", "lang=de"}) {
    Send(body);
    EXPECT_TRUE(window->IsWindow()) << body;
  }
  EXPECT_EQ(services->plays.size(), 1u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PageCommandsTest, AFailingHandlerIsLoggedAndTheWindowGoesOn) {
  services->throwOnPlay = true;
  Send("cmd=PCMD_ON_PLAY");
  EXPECT_EQ(services->plays.size(), 1u);
  EXPECT_EQ(log.Count(2, L"Page command PCMD_ON_PLAY failed: unexpected error: Inner error!"), 1u);
  EXPECT_TRUE(window->IsWindow());
}

TEST_F(PageCommandsTest, LoadFillsThePageInOrderAndStartsTheUpdateAndTheCleanUp) {
  {
    auto info = Prefs();
    info->GetSupportedLangs() = {L"en", L"de"};
    info->SetLang(L"de");
    info->GetPatchInfoUrls() = {L"http://127.0.0.1:1/update/", L"http://127.0.0.1:2/"};
    info->SetLaunchCount(5);
    info->SetDownloadingSpeedLimit(1048576);
    info->SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL);
    info->SetTorrentPort(7000);
  }
  View().ClearCalls();
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  const std::vector<String> expected = {
      L"InitLangs", L"SelectLang", L"InitLaunchTypes", L"setUpdateURL", L"setLaunchCount",
      L"setOptionsDisplaySeedingMode", L"setOptionsSeedingMode", L"setOptionsTorrentPort", L"InitSpeedLimits",
      L"setOptionsDownloadingSpeedLimit", L"setOptionsAutoUpdateType", L"initWindowScalingOptions",
      L"setDisplayRecovery", L"setAutoUpdateControl", L"updateContentList"};
  std::vector<String> names = CallNames();
  // Posted by the zoom step and handled after the command.
  std::erase(names, String(L"setWindowScaling"));
  EXPECT_EQ(names, expected);
  EXPECT_EQ(CallsOf(L"InitLangs")[0].args, (std::vector<std::wstring>{L"en,de"}));
  EXPECT_EQ(CallsOf(L"SelectLang")[0].args, (std::vector<std::wstring>{L"de"}));
  EXPECT_EQ(CallsOf(L"setUpdateURL")[0].args, (std::vector<std::wstring>{L"http://127.0.0.1:1/update/"}));
  EXPECT_EQ(CallsOf(L"setLaunchCount")[0].args, (std::vector<std::wstring>{L"5"}));
  EXPECT_EQ(CallsOf(L"setOptionsSeedingMode")[0].args, (std::vector<std::wstring>{L"ENABLE"}));
  EXPECT_EQ(CallsOf(L"setOptionsTorrentPort")[0].args, (std::vector<std::wstring>{L"7000"}));
  EXPECT_EQ(CallsOf(L"setOptionsDownloadingSpeedLimit")[0].args, (std::vector<std::wstring>{L"1048576"}));
  EXPECT_EQ(CallsOf(L"setOptionsAutoUpdateType")[0].args, (std::vector<std::wstring>{L"ENABLE"}));
  EXPECT_EQ(CallsOf(L"InitSpeedLimits")[0].args, (std::vector<std::wstring>{LauncherPageBridge::BuildSpeedLimitList()}));
  EXPECT_EQ(CallsOf(L"InitLaunchTypes")[0].args, (std::vector<std::wstring>{Prefs()->GetLaunchTypesConfig().GetPageList()}));

  ASSERT_EQ(services->activities.size(), 1u);
  EXPECT_EQ(services->activities[0]->name, L"ActivityUpdate");
  EXPECT_EQ(services->activities[0]->starts, 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(services->cleanupActionsMade, 1);
  EXPECT_EQ(*services->cleanupRuns, 1);  // one step starts its worker; the window does not drive it again
  ASSERT_NE(window->GetCleanupAction(), nullptr);
  EXPECT_EQ(window->GetCleanupAction()->GetName(), L"launcher");
  EXPECT_EQ(services->installModeLoads, 0);
}

TEST_F(PageCommandsTest, LoadWithoutUpdateURLsOrInInstallMode) {
  Prefs()->SetInstallModeEnabled(true);
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  EXPECT_TRUE(CallsOf(L"setUpdateURL").empty());
  EXPECT_EQ(services->installModeLoads, 1);
}

TEST_F(PageCommandsTest, ASecondLoadReplacesTheUpdate) {
  const auto first = StartUpdate();
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  EXPECT_TRUE(first->deleted);
  EXPECT_EQ(first->stops, 1);
  ASSERT_EQ(services->activities.size(), 2u);
  EXPECT_EQ(services->activities[1]->starts, 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(window->GetActivityCount(), 1u);
  EXPECT_EQ(services->cleanupActionsMade, 2);
}

TEST_F(PageCommandsTest, NoCleanUpWhenTheUpdateDoesNotStart) {
  services->makeUpdateActivity = false;
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  EXPECT_FALSE(window->IsUpdateRunning());
  services->makeUpdateActivity = true;
  services->acceptActivityStart = false;
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  EXPECT_FALSE(window->IsUpdateRunning());
  EXPECT_EQ(services->cleanupActionsMade, 0);
  EXPECT_EQ(window->GetCleanupAction(), nullptr);
}

TEST_F(PageCommandsTest, ExitClosesAtOnceOutsideInstallMode) {
  const auto update = StartUpdate();
  qx::platform::HeadlessFrameWindow& frame = Frame();
  Send("cmd=PCMD_ON_EXIT");
  EXPECT_TRUE(frame.IsDestroyed());
  const ExitCode code = ExitCode::FromWord(services->exitCode);
  EXPECT_EQ(code.GetReason(), EXIT_REASON_USER_CLOSED);
  EXPECT_EQ(code.GetMode(), 0u);
  EXPECT_TRUE(code.IsValid());
  EXPECT_TRUE(update->deleted);  // stopped before the window closed
  EXPECT_EQ(log.Count(0, L"User requested to close the application"), 1u);
}

TEST_F(PageCommandsTest, ExitAsksThePageInInstallModeAndYesCloses) {
  Prefs()->SetInstallModeEnabled(true);
  Send("cmd=PCMD_ON_EXIT");
  EXPECT_TRUE(window->IsWindow());
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"OnWindowClose",
                                                {LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"APP_WARNING_CLOSE")}}}));
  qx::platform::HeadlessFrameWindow& frame = Frame();
  Send("cmd=PCMD_ON_EXIT_YES");
  EXPECT_TRUE(frame.IsDestroyed());
  EXPECT_EQ(ExitCode::FromWord(services->exitCode).GetReason(), EXIT_REASON_USER_CLOSED);
}

TEST_F(PageCommandsTest, ThePostedCloseStopsTheUpdateAndKeepsThePostedWord) {
  const auto update = StartUpdate();
  PostCloseLauncher(0x01000105u);
  Pump();
  EXPECT_TRUE(update->deleted);
  EXPECT_EQ(services->exitCode, 0x01000105u);
  EXPECT_FALSE(window->IsWindow());
}

TEST_F(PageCommandsTest, PauseWithoutARunningUpdateDoesNothing) {
  Send("cmd=PCMD_ON_CANCEL");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
  EXPECT_EQ(log.Count(0, L"User cancel the update process"), 0u);
  EXPECT_EQ(services->shutdownTimerStops, 0);
}

TEST_F(PageCommandsTest, PauseStopsTheUpdateAndShowsTheWayBack) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_CANCEL");
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_PAUSED);
  EXPECT_FALSE(window->IsUpdateRunning());
  EXPECT_EQ(update->stops, 1);
  EXPECT_FALSE(update->deleted);
  EXPECT_EQ(services->shutdownTimerStops, 1);
  EXPECT_EQ(services->retryTimerStops, 1);
  EXPECT_EQ(log.Count(0, L"User cancel the update process"), 1u);
  EXPECT_EQ(PageCalls(), (std::vector<Call>{
                             {L"setProgress", {L"0", L"", L""}},
                             {L"setStatusMsg", {LocalizedText(L"UPDATE_STATE_CANCELED_BY_USER"), L"WARNING"}},
                             {L"setProgressButton", {L"CONTINUE", L"FALSE"}},
                         }));
  ASSERT_EQ(Received(QX_ON_SET_APPLICATION_ICON).size(), 1u);
  EXPECT_EQ(Received(QX_ON_SET_APPLICATION_ICON)[0].wParam, APPLICATION_ICON_FAILED);
}

TEST_F(PageCommandsTest, PauseThenContinue) {
  const auto update = StartUpdate();
  Prefs()->SetRetryInfo({3, L"ptp"});
  Send("cmd=PCMD_ON_CANCEL");
  View().ClearCalls();
  Send("cmd=PCMD_ON_CONTINUE");
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(update->starts, 2);
  EXPECT_EQ(CallsOf(L"setProgressButton").back().args, (std::vector<std::wstring>{L"CANCEL", L"FALSE"}));
  EXPECT_EQ(CallsOf(L"setLaunchButtonEnabled").back().args, (std::vector<std::wstring>{L"FALSE"}));
  EXPECT_EQ(Prefs()->GetRetryInfo().counter, 0);
  EXPECT_EQ(Prefs()->GetRetryInfo().text, L"");
  EXPECT_TRUE(std::filesystem::exists(InfoPath().ToUtf8()));  // the preferences were saved first
  EXPECT_EQ(Received(QX_ON_SET_APPLICATION_ICON).back().wParam, APPLICATION_ICON_NORMAL);
}

TEST_F(PageCommandsTest, RetryStopsFirstThenStartsAgain) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_RETRY");
  EXPECT_EQ(update->stops, 1);
  EXPECT_EQ(update->starts, 2);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(services->shutdownTimerStops, 1);
}

TEST_F(PageCommandsTest, RetryWithAPreferencesFileThatCannotBeWritten) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_CANCEL");
  View().ClearCalls();
  MakePreferencesUnwritable();
  Send("cmd=PCMD_ON_RETRY");
  EXPECT_EQ(update->starts, 1);
  EXPECT_FALSE(window->IsUpdateRunning());
  EXPECT_EQ(CallsOf(L"setStatusMsg").back().args[0], std::wstring(LocalizedText(L"UPDATE_STATE_CANCELED")));
  // The failed state brings the retry button; nothing else changes the button.
  EXPECT_EQ(CallsOf(L"setProgressButton").size(), 1u);
  const auto boxes = CallsOf(L"ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].args[0], std::wstring(LocalizedText(L"UPDATE_PROCESS")));
  EXPECT_NE(boxes[0].args[1].find(qx::utils::WrapDialogPath(InfoPath().c_str())), std::wstring::npos) << boxes[0].args[1];
}

TEST_F(PageCommandsTest, RestartWithoutAnUpdateActivityStartsNothing) {
  EXPECT_FALSE(window->RestartUpdate());
  Send("cmd=PCMD_ON_CONTINUE");
  EXPECT_TRUE(CallsOf(L"setProgressButton").empty());
}

TEST_F(PageCommandsTest, RecoveryRequestsTheCheckOfEveryPartNotYetRequested) {
  services->applyIntegrityRequests = true;
  const auto update = StartUpdate();
  const auto parts = Chains().GetChainParts();
  ASSERT_GE(parts.size(), 2u);
  // One part's check is asked for already.
  const auto integrityPart = std::find_if(parts.begin(), parts.end(), [](const String& part) { return qx::Content::IsIntegrityPart(part); });
  ASSERT_NE(integrityPart, parts.end());
  const String requested = *integrityPart;
  Prefs()->GetOptions().AddTarget(qx::utils::IntegrityOptionName(requested));
  Prefs()->SetRetryInfo({2, L"x"});
  GetLockedStatisticsUpdateData()->integrity_launched_manually = false;
  Send("cmd=PCMD_ON_LAUNCH_INTEGRITY");
  EXPECT_EQ(log.Count(0, L"User requested to start recovery"), 1u);
  std::vector<qx::test::FakeServices::IntegrityRequest> expected;
  for (const String& part : parts) {
    if (part != requested) expected.push_back({part, true, false});
  }
  EXPECT_EQ(services->integrityRequests, expected);
  EXPECT_TRUE(GetLockedStatisticsUpdateData()->integrity_launched_manually);
  EXPECT_EQ(Prefs()->GetRetryInfo().counter, 0);
  EXPECT_EQ(update->stops, 1);
  EXPECT_EQ(update->starts, 2);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(services->shutdownTimerStops, 1);
  // Saved with the requests in it.
  std::ifstream file(InfoPath().ToUtf8());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(qx::utils::IntegrityOptionName(expected[0].part).ToUtf8()), std::string::npos);
}

TEST_F(PageCommandsTest, RecoveryThatCannotBeSavedLeavesNothingBehind) {
  services->applyIntegrityRequests = true;
  const auto update = StartUpdate();
  MakePreferencesUnwritable();
  GetLockedStatisticsUpdateData()->integrity_launched_manually = false;
  Send("cmd=PCMD_ON_LAUNCH_INTEGRITY");
  EXPECT_FALSE(services->integrityRequests.empty());
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
  EXPECT_FALSE(GetLockedStatisticsUpdateData()->integrity_launched_manually);
  EXPECT_EQ(update->starts, 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  ASSERT_EQ(CallsOf(L"ShowMessageBox").size(), 1u);
}

TEST_F(PageCommandsTest, OpenPortsReportsTheOutcome) {
  for (const bool ok : {true, false}) {
    View().ClearCalls();
    services->openPortsResult = ok;
    Send("cmd=PCMD_ON_OPEN_PORTS");
    EXPECT_EQ(Calls(), (std::vector<Call>{{L"setOpenportsExecutionResult",
                                                  {ok ? L"TRUE" : L"FALSE",
                                                   LocalizedText(ok ? L"OPENPORTS_SUCCEED" : L"OPENPORTS_ERROR_UNKNOWN")}}}));
  }
  EXPECT_EQ(services->openPortsRuns, 2);
}

TEST_F(PageCommandsTest, MinimizeAndDrag) {
  Send("cmd=PCMD_ON_MINIMIZE");
  EXPECT_TRUE(Frame().IsMinimized());
  Frame().SetCursorPos({30, 10});
  Send("cmd=PCMD_ON_STARTDRAG&x=999&y=999");
  EXPECT_TRUE(Frame().HasMouseCapture());
}

TEST_F(PageCommandsTest, OnlyWebAddressesAndMailAreOpened) {
  for (const char* body : {"cmd=PCMD_ON_OPEN_URI&uri=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc",
                           "cmd=PCMD_ON_OPEN_URI&uri=HTTP%3A%2F%2Fexample.com%2F", "cmd=PCMD_ON_OPEN_URI&uri=file%3A%2F%2F%2Fetc%2Fpasswd",
                           "cmd=PCMD_ON_OPEN_URI&uri=javascript%3Aalert(1)", "cmd=PCMD_ON_OPEN_URI&uri=http%3Arelative",
                           "cmd=PCMD_ON_OPEN_URI&uri=+http%3A%2F%2Fpadded%2F", "cmd=PCMD_ON_OPEN_URI",
                           "cmd=PCMD_ON_MAILTO&addr=support%40example.com"}) {
    Send(body);
  }
  EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{L"https://example.com/a?b=c", L"HTTP://example.com/",
                                                              L"mailto:support@example.com"}));
}

TEST_F(PageCommandsTest, MailAddressesArePercentEncoded) {
  const struct {
    const char* addr;  // as the page posts it
    const wchar_t* opened;
  } cases[] = {
      {"support%40example.com", L"mailto:support@example.com"},
      {"a.b-c_d~e%2Bf%40example.com", L"mailto:a.b-c_d~e+f@example.com"},
      {"a%40b.com%2Cc%40d.com", L"mailto:a@b.com,c@d.com"},
      {"x%40y.com%3Fbody%3Dhi%26cc%3Devil%40z.com", L"mailto:x@y.com%3Fbody%3Dhi%26cc%3Devil@z.com"},
      {"100%25%40y.com", L"mailto:100%25@y.com"},
      {"a+b%40y.com", L"mailto:a%20b@y.com"},
      {"a%3Ab%40y.com%3A25", L"mailto:a:b@y.com%3A25"},
      {"a%23b%2Fc%5B%5D%3B%40y.com", L"mailto:a%23b%2Fc%5B%5D%3B@y.com"},
      {"%22q%22%3C%3E%40y.com", L"mailto:%22q%22%3C%3E@y.com"},
      {"j%C3%BCrgen%40y.com", L"mailto:j%C3%BCrgen@y.com"},
      {"%0D%0Abcc%40y.com", L"mailto:%0D%0Abcc@y.com"},
  };
  for (const auto& c : cases) {
    System().ClearOpenedUris();
    Send(std::string("cmd=PCMD_ON_MAILTO&addr=") + c.addr);
    EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{c.opened})) << c.addr;
  }
}

TEST_F(PageCommandsTest, LocalFilesOpenOnlyInsideTheGameFolder) {
  std::filesystem::create_directories(dir.Path() / "docs");
  std::ofstream(dir.Path() / "readme.txt") << "x";
  std::ofstream(dir.Path() / "docs" / "my notes.txt") << "x";
  std::filesystem::create_symlink("/etc", dir.Path() / "outside");
  const String folder = qx::utils::PathVariables::Instance().GetWorkingDir();
  struct Case {
    const char* file;  // as the page posts it
    String opened;     // empty: nothing is opened
  };
  const Case cases[] = {
      {"%25WORKING_DIR%25%5Creadme.txt", L"file://" + folder + L"/readme.txt"},
      {"%25WORKING_DIR%25/docs/my+notes.txt", L"file://" + folder + L"/docs/my%20notes.txt"},
      {"%25WORKING_DIR%25/not_yet_there.txt", L"file://" + folder + L"/not_yet_there.txt"},
      {"%25WORKING_DIR%25/../readme.txt", L""},
      {"%25WORKING_DIR%25/docs/../../etc/passwd", L""},
      {"%25WORKING_DIR%25/outside/passwd", L""},
      {"%25WORKING_DIR%25", L""},
      {"%25NO_SUCH_PATH%25/readme.txt", L""},
      {"%25WORKING_DIR/readme.txt", L""},
      {"/etc/passwd", L""},
      {"readme.txt", L""},
      {"", L""},
  };
  for (const Case& c : cases) {
    System().ClearOpenedUris();
    Send(std::string("cmd=PCMD_ON_OPEN_LOCAL_URI&file=") + c.file);
    if (c.opened.empty()) {
      EXPECT_TRUE(System().OpenedUris().empty()) << c.file;
    } else {
      EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{c.opened})) << c.file;
    }
  }
  EXPECT_GE(log.Count(1, L"Not a file of the game folder, not opened"), 8u);
}

TEST_F(PageCommandsTest, OptionsReachTheOptionsChangeChecked) {
  Prefs()->GetSupportedLangs() = {L"en", L"de"};
  Send("cmd=PCMD_ON_CHANGE_OPTIONS&seeding_mode=ENABLE&torrent_port=7000&content=hd&lang=de"
       "&downloading_speed_limit=102400&window_scaling_percent=3&auto_update_type=ENABLE");
  ASSERT_EQ(services->optionChanges.size(), 1u);
  const PageOptions& o = services->optionChanges[0];
  EXPECT_EQ(o.seedingMode, 1);
  EXPECT_EQ(o.torrentPort, 7000);
  EXPECT_EQ(o.content, String(L"hd"));
  EXPECT_EQ(o.lang, String(L"de"));
  EXPECT_EQ(o.downloadingSpeedLimit, 102400u);
  EXPECT_EQ(o.windowScaling, 3);
  EXPECT_EQ(o.autoUpdateType, 2);
}

struct OptionsCase {
  const char* name;
  std::string fields;
  PageOptions expected;
  std::size_t logLines;  // fields ignored
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class PageOptionsTest : public qx::test::PreferencesTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(PageOptionsTest, BadFieldsAreLeftOutAndLogged) {
  const OptionsCase& c = GetParam();
  Prefs()->GetSupportedLangs() = {L"en", L"de", L"xx"};
  QXLauncherWnd::LauncherPostCmdCreator creator;
  const std::unique_ptr<qx::http::PostCmd> command(creator.CreatePostCmd(kCommandUrl, c.fields));
  log.Clear();
  const PageOptions options =
      PageOptions::Read(*command, [](const String& code) { return IsLauncherLanguage(code); });
  EXPECT_EQ(options.downloadingSpeedLimit, c.expected.downloadingSpeedLimit);
  EXPECT_EQ(options.windowScaling, c.expected.windowScaling);
  EXPECT_EQ(options.torrentPort, c.expected.torrentPort);
  EXPECT_EQ(options.lang, c.expected.lang);
  EXPECT_EQ(options.content, c.expected.content);
  EXPECT_EQ(options.seedingMode, c.expected.seedingMode);
  EXPECT_EQ(options.autoUpdateType, c.expected.autoUpdateType);
  EXPECT_EQ(log.Count(1, L"is not valid and is ignored"), c.logLines);
}

PageOptions Expect(std::optional<std::uint32_t> speed, std::optional<std::int32_t> scale,
                   std::optional<std::int32_t> port, std::optional<String> lang, std::optional<String> content,
                   std::int32_t seeding = 0, std::int32_t autoUpdate = 1) {
  PageOptions o;
  o.downloadingSpeedLimit = speed;
  o.windowScaling = scale;
  o.torrentPort = port;
  o.lang = std::move(lang);
  o.content = std::move(content);
  o.seedingMode = seeding;
  o.autoUpdateType = autoUpdate;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PageOptionsTest,
    ::testing::Values(
        OptionsCase{"AllGood",
                    "downloading_speed_limit=0&window_scaling_percent=0&torrent_port=1&lang=en&content=sd"
                    "&seeding_mode=ENABLE&auto_update_type=ENABLE",
                    Expect(0u, 0, 1, String(L"en"), String(L"sd"), 1, 2), 0},
        OptionsCase{"Limits", "downloading_speed_limit=1023998976&window_scaling_percent=5&torrent_port=65535&lang=de",
                    Expect(1023998976u, 5, 65535, String(L"de"), std::nullopt), 0},
        OptionsCase{"Missing", "", Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"OutOfRange",
                    "downloading_speed_limit=1023998977&window_scaling_percent=6&torrent_port=65536&lang=de",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"de"), std::nullopt), 3},
        OptionsCase{"PortZero", "torrent_port=0&lang=en", Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"NotNumbers",
                    "downloading_speed_limit=-1&window_scaling_percent=1.5&torrent_port=+7000&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"Blanks", "downloading_speed_limit=+100&window_scaling_percent=1+&torrent_port=70%2000&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"SpeedBelowOneKilobyte", "downloading_speed_limit=1023&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"Huge", "downloading_speed_limit=99999999999999999999999&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"LanguageTheLauncherHasNot", "lang=xx&content=undefined",
                    Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"LanguageNotOffered", "lang=ru",
                    Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"EnableInOtherCaseIsOff", "seeding_mode=enable&auto_update_type=Enable&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt, 0, 1), 3}));

TEST_F(PageCommandsTest, DynamicContentAgainRestartsTheFetch) {
  PostSetDynCont(L"http://127.0.0.1:1/news");
  PostSetDynCont(L"http://127.0.0.1:1/news");
  Pump();
  ASSERT_EQ(services->activities.size(), 2u);
  EXPECT_TRUE(services->activities[0]->deleted);
  EXPECT_EQ(services->activities[0]->stops, 1);
  EXPECT_EQ(services->activities[1]->url, L"http://127.0.0.1:1/news");
  EXPECT_EQ(services->activities[1]->starts, 1);
  EXPECT_EQ(window->GetActivityCount(), 1u);
  window->StopActivities();
  EXPECT_TRUE(services->activities[1]->deleted);
  EXPECT_EQ(window->GetActivityCount(), 0u);
}

TEST_F(PageCommandsTest, EveryPostedCommandIsAcknowledgedSoThePageSendsTheNext) {
  Send("cmd=PCMD_ON_MINIMIZE");
  Send("cmd=NO_SUCH_COMMAND");
  View().SimulateRequest(kCommandUrl, "GET", "");
  Pump();
  std::size_t acks = 0;
  for (const Call& call : View().Calls()) acks += call.name == L"cmdArrived" ? 1 : 0;
  EXPECT_EQ(acks, 2u);
}

}  // namespace
