// The update commands as the page sends them: the load that fills the page and
// starts the update and the clean-up, pause, continue and retry, the recovery
// request and the firewall request.
#include "Window/UpdateCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Activities/CollectorStatistics.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Support/OwnStatistics.h"
#include "Window/LauncherPageBridge.h"
#include "Window/FakeWindowParts.h"
#include "Window/PageCommandFixture.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;

// The statistics outlive the window that reports to them.
class UpdateCommandsTest : public qx::test::OwnStatistics, public qx::test::PageCommandFixture {
 protected:
  // The fixture's set-up comes first; its services are then pointed at the counting statistics, so
  // what a command reports can be read back from the collector.
  void SetUp() override {
    PageCommandFixture::SetUp();
    services->statistics = &counted;
  }

  CollectorStatistics counted{collector};
};

// Writes known values into the preferences, sends the load command and compares the page calls
// with those values, first their order and then their arguments.
TEST_F(UpdateCommandsTest, LoadFillsThePageInOrderAndStartsTheUpdateAndTheCleanUp) {
  {
    // The scope lets go of the preferences before the command is sent, as the command reads them
    // itself.
    auto info = Prefs();
    info->GetSupportedLangs() = {L"en", L"de"};
    info->SetLang(L"de");
    // Two addresses, of which the page is told the first one.
    info->GetPatchInfoUrls() = {L"http://127.0.0.1:1/update/", L"http://127.0.0.1:2/"};
    info->SetLaunchCount(5);
    info->SetDownloadingSpeedLimit(1048576);
    info->SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL);
    info->SetTorrentPort(7000);
  }
  // Drops the calls made during the set-up, so that the list compared below starts with the load.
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
  // This list and the launch types are compared with what their own builders return, so the test
  // covers that they reach the page and not what they contain.
  EXPECT_EQ(CallsOf(L"InitSpeedLimits")[0].args, (std::vector<std::wstring>{LauncherPageBridge::BuildSpeedLimitList()}));
  EXPECT_EQ(CallsOf(L"InitLaunchTypes")[0].args, (std::vector<std::wstring>{Prefs()->GetLaunchTypesConfig().GetPageList()}));

  // An assertion that ends the test, because the next lines index the list.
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

// The previous launcher, started again because its successor failed at its start: the
// first load shows the failed update of the launcher and leaves the update to the player.
TEST_F(UpdateCommandsTest, LoadAfterAFailedLauncherUpdateShowsItAndStartsNothing) {
  // The test does not clear this flag before the second load, which nevertheless starts its
  // update: the failure holds back the first load alone.
  services->launcherUpdateFailed = true;
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  // The activity is made but not started, so it is there when the player asks for the update.
  ASSERT_EQ(services->activities.size(), 1u);
  EXPECT_EQ(services->activities[0]->starts, 0);
  EXPECT_FALSE(window->IsUpdateRunning());
  bool told = false;
  // Looks through all message boxes and searches for the text inside the message, so other boxes
  // or words around it do not matter.
  for (const auto& call : CallsOf(L"ShowMessageBox")) {
    told = told || call.args[1].find(LocalizedText(L"UPDATE_ERROR_LAUNCHER")) != std::wstring::npos;
  }
  EXPECT_TRUE(told);
  // The clean-up is made here although no update started, unlike after a start that was tried and
  // failed.
  EXPECT_EQ(services->cleanupActionsMade, 1);
  // A later load (the page reloaded) updates as always.
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_EQ(services->activities.size(), 2u);
  EXPECT_EQ(services->activities[1]->starts, 1);
}

// No address is put into the preferences, and the page then gets no setUpdateURL call at all, not
// one with an empty text. Install mode adds one load of its own, where a plain load makes none.
TEST_F(UpdateCommandsTest, LoadWithoutUpdateURLsOrInInstallMode) {
  Prefs()->SetInstallModeEnabled(true);
  Send("cmd=PCMD_ON_LOAD_LAUNCHER");
  EXPECT_TRUE(CallsOf(L"setUpdateURL").empty());
  EXPECT_EQ(services->installModeLoads, 1);
}

// The first activity must be stopped and deleted before its record is left behind: the window ends
// with one activity, while the services still list the records of both. The clean-up count of 2
// includes the one made when the first update started.
TEST_F(UpdateCommandsTest, ASecondLoadReplacesTheUpdate) {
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

// Covers two ways to fail: no activity can be made, or one is made and refuses to start. The first
// switch is set back in between, so that the second load fails for the second cause alone.
TEST_F(UpdateCommandsTest, NoCleanUpWhenTheUpdateDoesNotStart) {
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

// A pause with nothing to pause must leave no trace: no page call, no stop reason, no log line and
// no stopped timer.
TEST_F(UpdateCommandsTest, PauseWithoutARunningUpdateDoesNothing) {
  Send("cmd=PCMD_ON_CANCEL");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
  EXPECT_EQ(log.Count(0, L"User cancel the update process"), 0u);
  EXPECT_EQ(services->shutdownTimerStops, 0);
}

// A pause stops the activity but does not delete it. Continue depends on that, since it starts the
// same activity a second time.
TEST_F(UpdateCommandsTest, PauseStopsTheUpdateAndShowsTheWayBack) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_CANCEL");
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_PAUSED);
  EXPECT_FALSE(window->IsUpdateRunning());
  EXPECT_EQ(update->stops, 1);
  EXPECT_FALSE(update->deleted);
  EXPECT_EQ(services->shutdownTimerStops, 1);
  EXPECT_EQ(services->retryTimerStops, 1);
  EXPECT_EQ(log.Count(0, L"User cancel the update process"), 1u);
  // The whole list is compared, so an additional page call or another order fails the test as
  // well.
  EXPECT_EQ(PageCalls(), (std::vector<Call>{
                             {L"setProgress", {L"0", L"", L""}},
                             {L"setStatusMsg", {LocalizedText(L"UPDATE_STATE_CANCELED_BY_USER"), L"WARNING"}},
                             {L"setProgressButton", {L"CONTINUE", L"FALSE"}},
                         }));
  ASSERT_EQ(Received(QX_ON_SET_APPLICATION_ICON).size(), 1u);
  EXPECT_EQ(Received(QX_ON_SET_APPLICATION_ICON)[0].wParam, APPLICATION_ICON_FAILED);
}

// Continue starts the paused activity again, so its starts go from 1 to 2, and it clears the stop
// reason. The retry counter of 3 and its text are reset, which gives the new run a fresh count.
TEST_F(UpdateCommandsTest, PauseThenContinue) {
  const auto update = StartUpdate();
  Prefs()->SetRetryInfo({3, L"ptp"});
  Send("cmd=PCMD_ON_CANCEL");
  View().ClearCalls();
  Send("cmd=PCMD_ON_CONTINUE");
  EXPECT_EQ(window->GetUpdateStopReason(), UPDATE_STOP_REASON_NONE);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(update->starts, 2);
  // The last call counts, as it is the one that decides what the page shows in the end.
  EXPECT_EQ(CallsOf(L"setProgressButton").back().args, (std::vector<std::wstring>{L"CANCEL", L"FALSE"}));
  EXPECT_EQ(CallsOf(L"setLaunchButtonEnabled").back().args, (std::vector<std::wstring>{L"FALSE"}));
  EXPECT_EQ(Prefs()->GetRetryInfo().counter, 0);
  EXPECT_EQ(Prefs()->GetRetryInfo().text, L"");
  EXPECT_TRUE(std::filesystem::exists(InfoPath().ToUtf8()));  // the preferences were saved first
  EXPECT_EQ(Received(QX_ON_SET_APPLICATION_ICON).back().wParam, APPLICATION_ICON_NORMAL);
}

// Retry is sent while the update still runs, so it has to stop the activity itself: one stop, then
// a second start of the same activity.
TEST_F(UpdateCommandsTest, RetryStopsFirstThenStartsAgain) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_RETRY");
  EXPECT_EQ(update->stops, 1);
  EXPECT_EQ(update->starts, 2);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(services->shutdownTimerStops, 1);
}

// The restart saves the preferences before it starts anything. When the save fails, starts stays
// at 1, the page shows the cancelled state and a message box names the file.
TEST_F(UpdateCommandsTest, RetryWithAPreferencesFileThatCannotBeWritten) {
  const auto update = StartUpdate();
  Send("cmd=PCMD_ON_CANCEL");
  // Forgets the calls of the pause, so that the counts below belong to the retry.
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
  // The path is wrapped in the same way before the search, because the message carries it in that
  // form.
  EXPECT_NE(boxes[0].args[1].find(qx::utils::WrapDialogPath(InfoPath().c_str())), std::wstring::npos) << boxes[0].args[1];
}

// Without an activity there is nothing to start again: the restart returns false, and continue
// must not switch the button as if an update were running.
TEST_F(UpdateCommandsTest, RestartWithoutAnUpdateActivityStartsNothing) {
  EXPECT_FALSE(window->RestartUpdate());
  Send("cmd=PCMD_ON_CONTINUE");
  EXPECT_TRUE(CallsOf(L"setProgressButton").empty());
}

TEST_F(UpdateCommandsTest, RecoveryRequestsTheCheckOfEveryPartNotYetRequested) {
  services->applyIntegrityRequests = true;
  const auto update = StartUpdate();
  const auto parts = Chains().GetChainParts();
  // One part is marked as requested below, so at least two are needed to leave one for the command
  // to request. It also keeps expected[0] valid at the end.
  ASSERT_GE(parts.size(), 2u);
  // One part's check is asked for already.
  const auto integrityPart = std::find_if(parts.begin(), parts.end(), [](const String& part) { return qx::Content::IsIntegrityPart(part); });
  ASSERT_NE(integrityPart, parts.end());
  const String requested = *integrityPart;
  Prefs()->GetOptions().AddTarget(qx::utils::IntegrityOptionName(requested));
  Prefs()->SetRetryInfo({2, L"x"});
  // Cleared first, so that a true value afterwards can come only from the command. The temporary
  // ends with the statement, so nothing is held while the command runs.
  collector.Records().LockUpdateData()->integrity_launched_manually = false;
  Send("cmd=PCMD_ON_LAUNCH_INTEGRITY");
  EXPECT_EQ(log.Count(0, L"User requested to start recovery"), 1u);
  // Expected in the order of the chain's parts, without the one already asked for; with two parts
  // in the chain, one request remains.
  std::vector<qx::test::FakeServices::IntegrityRequest> expected;
  for (const String& part : parts) {
    if (part != requested) expected.push_back({part, true, false});
  }
  EXPECT_EQ(services->integrityRequests, expected);
  EXPECT_TRUE(collector.Records().LockUpdateData()->integrity_launched_manually);
  EXPECT_EQ(Prefs()->GetRetryInfo().counter, 0);
  // The running update is stopped and started again, so that the new run begins with the requests
  // in the preferences.
  EXPECT_EQ(update->stops, 1);
  EXPECT_EQ(update->starts, 2);
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_EQ(services->shutdownTimerStops, 1);
  // Saved with the requests in it.
  std::ifstream file(InfoPath().ToUtf8());
  // The additional parentheses around the first iterator are needed: without them the line would
  // declare a function instead of reading the file.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(qx::utils::IntegrityOptionName(expected[0].part).ToUtf8()), std::string::npos);
}

// The requests are made before the save, so a failed save has to take them back. The update that
// was running goes on untouched, still at its first start, and the player gets one message box.
TEST_F(UpdateCommandsTest, RecoveryThatCannotBeSavedLeavesNothingBehind) {
  services->applyIntegrityRequests = true;
  const auto update = StartUpdate();
  MakePreferencesUnwritable();
  collector.Records().LockUpdateData()->integrity_launched_manually = false;
  Send("cmd=PCMD_ON_LAUNCH_INTEGRITY");
  // Shows that requests were really made; without this, the empty targets on the next line could
  // also mean that the command gave up earlier.
  EXPECT_FALSE(services->integrityRequests.empty());
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
  EXPECT_FALSE(collector.Records().LockUpdateData()->integrity_launched_manually);
  EXPECT_EQ(update->starts, 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  ASSERT_EQ(CallsOf(L"ShowMessageBox").size(), 1u);
}

// Runs the command once for each result. The page must get a single call, which carries the result
// as a word and the matching localized text.
TEST_F(UpdateCommandsTest, OpenPortsReportsTheOutcome) {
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

// The commands alone, against a fake of the window's narrow interfaces: no
// window and no page, only the calls the commands make on them, in order.
class UpdateCommandsAloneTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  // A started update, its calls forgotten.
  void StartUpdate() {
    // Adds and starts the activity directly on the fake, so starts is already 1 when a test sends
    // its command, and a restart brings it to 2.
    ASSERT_TRUE(parts.AddUpdateActivity()->Start());
    parts.updateRunning = true;
    parts.calls.clear();
  }

  qx::test::FakeWindowParts parts;
  // The same fake stands in for all four interfaces, so their calls land in one list and their
  // order across interfaces can be compared. It must be declared after parts, which it is built
  // from.
  UpdateCommands commands{parts, parts, parts, parts};
};

TEST_F(UpdateCommandsAloneTest, LoadFillsThePageThenReplacesTheUpdateAndStartsTheCleanUp) {
  {
    auto info = Prefs();
    info->GetSupportedLangs() = {L"en", L"de"};
    info->SetLang(L"de");
    info->GetPatchInfoUrls() = {L"http://127.0.0.1:1/update/"};
    info->SetLaunchCount(5);
    info->SetTorrentPort(7000);
  }
  // The second pass works on the same fake with a start that is refused. The calls are cleared for
  // each pass but the filled settings are not, hence the look at the last entry.
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "the update starts" : "the update refuses to start");
    parts.calls.clear();
    parts.acceptStart = accepted;
    commands.LoadLauncher();
    // The old update is deleted before the new one is added, so two never stand side by side.
    std::vector<std::string> expected = {"FillPage", "DeleteUpdate", "UpdateContentList", "AddUpdateActivity"};
    // The clean-up follows a started update only.
    if (accepted) expected.emplace_back("CreateCleanupAction");
    EXPECT_EQ(parts.calls, expected);
    ASSERT_FALSE(parts.filled.empty());
    const UpdateCommands::PageSettings& settings = parts.filled.back();
    EXPECT_EQ(settings.langs, (std::vector<String>{L"en", L"de"}));
    EXPECT_EQ(settings.lang, L"de");
    EXPECT_TRUE(settings.hasUpdateUrl);
    EXPECT_EQ(settings.updateUrl, L"http://127.0.0.1:1/update/");
    EXPECT_EQ(settings.launchCount, 5);
    EXPECT_EQ(settings.torrentPort, 7000);
  }
}

// The install mode's load must come before the page is filled; the other calls are left to the
// test above.
TEST_F(UpdateCommandsAloneTest, LoadInInstallModeShowsTheSlidesFirst) {
  Prefs()->SetInstallModeEnabled(true);
  commands.LoadLauncher();
  ASSERT_FALSE(parts.calls.empty());
  EXPECT_EQ(parts.calls.front(), "LoadInstallMode");
  EXPECT_EQ(parts.calls.at(1), "FillPage");
}

// Without a started update no call is made. With one, the stop reason is set before the update is
// shut down, and the content list is refreshed last.
TEST_F(UpdateCommandsAloneTest, CancelPausesOnlyAnUpdateThatRunsOrWaits) {
  commands.Cancel();
  EXPECT_TRUE(parts.calls.empty());

  StartUpdate();
  commands.Cancel();
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"SetUpdateStopReason(1)", "StopShutdownTimer", "StopRetryTimer",
                                                   "ShutdownUpdate", "UpdateContentList"}));
}

// The start is not among the recorded calls, so it is read from the activity's record: 1 from the
// helper and 1 from the retry. The stop reason goes back to 0 and the counter from 3 to 0.
TEST_F(UpdateCommandsAloneTest, RetryStopsWhatRunsSavesAndStartsTheUpdateAgain) {
  StartUpdate();
  qx::utils::LauncherInfo::RetryInfo retry;
  retry.counter = 3;
  Prefs()->SetRetryInfo(retry);
  commands.Retry();
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"StopShutdownTimer", "ShutdownUpdate", "StopRetryTimer",
                                                   "SetUpdateStopReason(0)", "UpdateContentList"}));
  EXPECT_EQ(parts.updateRecord->starts, 2);
  EXPECT_EQ(Prefs()->GetRetryInfo().counter, 0);
  EXPECT_TRUE(std::filesystem::exists(InfoPath().ToUtf8()));
}

TEST_F(UpdateCommandsAloneTest, ARestartThatCannotSaveStartsNothing) {
  StartUpdate();
  // A plain file takes the place of the folder in the preferences path, so nothing can be created
  // below it and the save must fail.
  std::ofstream(dir.Path() / "blocker") << "x";
  qx::utils::PathVariables::Instance().SetLauncherInfoFilePath((dir.Wide() + L"/blocker/altv_launcher.cfg").c_str());
  EXPECT_FALSE(commands.RestartUpdate());
  // The retry timer and the stop reason are handled before the save, so these two calls remain.
  // The refresh of the content list would follow a successful save and is missing.
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"StopRetryTimer", "SetUpdateStopReason(0)"}));
  EXPECT_EQ(parts.updateRecord->starts, 1);
}

}  // namespace
