// The options command on the headless window: what a changed option stores, saves
// and applies (at once, by restarting the update, or by restarting the launcher).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Support/HeadlessWindows.h"
#include "Window/FakeWindowParts.h"
#include "Window/OptionsCommand.h"
#include "Window/PageOptions.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
namespace fs = std::filesystem;

constexpr const wchar_t* kCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

// Each test posts whole request bodies to the view and pumps the window's messages, so a change
// runs from the page's request to its effects. SetUp ends with Fresh, which a test with several
// cases calls again before each one.
class OptionsCommandTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    Fresh();
  }

  // Preferences as the dialog shows them, nothing saved, and a new window.
  void Fresh() {
    // Each of these can carry something over from an earlier case: the stored values, the saved
    // file, and what the fake services recorded. The file must go because Saved() only asks
    // whether it exists.
    ResetPreferences();
    fs::remove(dir.Path() / "altv_launcher.cfg");
    services->timers.clear();
    services->restarts.clear();
    services->trayCommands.clear();
    services->trayEntryUpdates = 0;
    {
      // The stored values match the fields that SendOptions posts by default, so an unchanged post
      // differs in nothing and a test sees only the effect of the field it changes. The block ends
      // the life of info before the window is made.
      auto info = Prefs();
      info->GetSupportedLangs() = {L"en", L"de"};
      info->SetLang(L"en");
      info->SetDownloadingSpeedLimit(0);
      info->SetWindowScaling(WINDOW_SCALING_100);
      info->SetSeedingMode(SEEDING_OFF);
      info->SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL);
      info->SetTorrentPort(6881);
    }
    // Without this flag the fake services only record the options in optionChanges, as
    // PageCommandsTest uses them. With it the real options command runs.
    services->realOptions = true;
    MakeWindow();
  }

  // The dialog's fields as they stand, with some changed.
  void SendOptions(const std::map<std::string, std::string>& changed) {
    // The dialog posts every field, not just the changed ones. "undefined" in content is read as
    // no content chosen. These defaults must stay equal to the values stored by Fresh, or every
    // test would post an unwanted change.
    std::map<std::string, std::string> fields = {
        {"downloading_speed_limit", "0"}, {"window_scaling_percent", "1"}, {"seeding_mode", "DISABLE"},
        {"auto_update_type", "ENABLE"},   {"torrent_port", "6881"},        {"lang", "en"},
        {"content", "undefined"}};
    // The given value replaces the default of the same name. With {"lang", "de"} the body starts
    // with cmd, then auto_update_type, content, downloading_speed_limit and lang=de, as the map
    // keeps the names sorted. Values are not encoded here, so a caller must pass them ready for a
    // form body.
    for (const auto& [name, value] : changed) fields[name] = value;
    // Log counts in the tests then cover this post alone.
    log.Clear();
    std::string body = "cmd=PCMD_ON_CHANGE_OPTIONS";
    for (const auto& [name, value] : fields) body += "&" + name + "=" + value;
    View().SimulateRequest(kCommandUrl, "POST", body);
    Pump();
  }

  // Loading the launcher page is what starts the update. The page calls and log lines of that
  // start are cleared, so later counts belong to the option change. The returned record is shared,
  // so a test can keep reading its start count across a restart.
  std::shared_ptr<qx::test::FakeActivity::Record> StartUpdate() {
    View().SimulateRequest(kCommandUrl, "POST", "cmd=PCMD_ON_LOAD_LAUNCHER");
    Pump();
    EXPECT_TRUE(window->IsUpdateRunning());
    View().ClearCalls();
    log.Clear();
    return services->activities.back();
  }

  // Fresh has removed the file, so its presence means that something has saved since.
  bool Saved() const { return fs::exists(dir.Path() / "altv_launcher.cfg"); }
  std::string SavedText() const { return dir.ReadFile("altv_launcher.cfg"); }

  std::vector<qx::platform::HeadlessHtmlView::Call> CallsOf(const wchar_t* name) {
    std::vector<qx::platform::HeadlessHtmlView::Call> calls;
    for (const auto& call : View().Calls()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  // The delayed restart's timer fires.
  void FireTimers() {
    std::vector<qx::test::FakeServices::Timer> timers;
    // The timers are taken out before they run, so a procedure that sets a new timer neither
    // disturbs the loop nor fires in the same round. Pump then handles the messages they posted.
    timers.swap(services->timers);
    for (auto& timer : timers) timer.procedure();
    Pump();
  }
};

TEST_F(OptionsCommandTest, SavingWithoutChangesDoesNothing) {
  // A retry is made to look pending, so that a needless stop or start of its timer would show in
  // the counters below.
  services->retryTimerRunning = true;
  SendOptions({});
  EXPECT_FALSE(Saved());
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(services->shutdownTimerStops, 0);
  EXPECT_EQ(services->retryTimerStops, 0);
  EXPECT_EQ(services->retryTimerStarts, 0);
  EXPECT_TRUE(services->timers.empty());
}

// These three settings cannot be applied to a running launcher. Each is saved, the update is
// stopped and the page told at once, but the restart itself happens only when the 1500 ms timer
// fires.
TEST_F(OptionsCommandTest, PortSeedingAndLanguageRestartTheLauncherAfterTheDelay) {
  struct Case {
    const char* field;
    const char* value;
    const char* saved;
  };
  const Case cases[] = {
      {"torrent_port", "7000", "<torrent_ports_begin>7000</torrent_ports_begin>"},
      {"seeding_mode", "ENABLE", "<seeding_mode>1</seeding_mode>"},
      {"lang", "de", "<lang>de</lang>"},
  };
  for (const Case& c : cases) {
    // The case before has stopped its update and asked for a restart, so every case needs a new
    // window and empty records.
    Fresh();
    const auto update = StartUpdate();
    SendOptions({{c.field, c.value}});
    EXPECT_NE(SavedText().find(c.saved), std::string::npos) << c.field << "\n" << SavedText();
    EXPECT_FALSE(window->IsUpdateRunning()) << c.field;
    EXPECT_EQ(CallsOf(L"ShowRestartMsg").size(), 1u) << c.field;
    ASSERT_EQ(services->timers.size(), 1u) << c.field;
    EXPECT_EQ(services->timers[0].delayMs, 1500u) << c.field;
    // Checked before FireTimers: a restart made at once, without the delay, would show up here.
    EXPECT_TRUE(services->restarts.empty()) << c.field;
    FireTimers();
    EXPECT_EQ(services->restarts, (std::vector<qx::test::FakeServices::Restart>{{false, std::nullopt}})) << c.field;
  }
}

TEST_F(OptionsCommandTest, ALanguageChangeFetchesTheLanguagePartsAgain) {
  std::vector<String> parts;
  for (const String& part : qx::Content::GetLangDependentParts()) {
    // A known version is stored for each part first, so that "unknown" at the end can only come
    // from the language change.
    Prefs()->SetValue(part, L"1.0.0.2");
    parts.push_back(part);
  }
  // With an empty list the loop at the end would check nothing and the test would pass without
  // meaning.
  ASSERT_FALSE(parts.empty());
  SendOptions({{"lang", "de"}});
  EXPECT_EQ(Prefs()->GetLang(), L"de");
  for (const String& part : parts) EXPECT_EQ(Prefs()->GetValue(part), L"unknown") << part.ToUtf8();
}

TEST_F(OptionsCommandTest, ASpeedLimitChangeRestartsARunningUpdateAndReachesThePage) {
  const auto update = StartUpdate();
  // Taken after the first start, so that one more start on the same record proves exactly one
  // restart of the update.
  const int starts = update->starts.load();
  SendOptions({{"downloading_speed_limit", "1048576"}});
  EXPECT_NE(SavedText().find("<downloading_speed_limit>1048576<"), std::string::npos) << SavedText();
  EXPECT_EQ(Prefs()->GetDownloadingSpeedLimit(), 1048576u);
  EXPECT_EQ(update->starts.load(), starts + 1);
  EXPECT_TRUE(window->IsUpdateRunning());
  const auto limits = CallsOf(L"setOptionsDownloadingSpeedLimit");
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].args, (std::vector<std::wstring>{L"1048576"}));
  // The limit has to reach the download service as well as the preferences and the page. The
  // service gets the same 1048576 as the page posted, with no change of unit.
  EXPECT_EQ(services->rateLimits, std::vector<std::int32_t>{1048576});
  EXPECT_EQ(log.Count(0, L"Download speed is explicitly limited to "), 1u);
  // No timer means that the launcher itself is not restarted for a speed limit.
  EXPECT_TRUE(services->timers.empty());
}

TEST_F(OptionsCommandTest, AScalingChangeKeepsTheUpdateAndTheRetryWaiting) {
  const auto update = StartUpdate();
  const int starts = update->starts.load();
  services->retryTimerRunning = true;
  // Despite the field's name the value is a step of the scale and not a percentage: "2" is stored
  // as 2.
  SendOptions({{"window_scaling_percent", "2"}});
  EXPECT_EQ(Prefs()->GetWindowScaling(), 2);
  EXPECT_TRUE(Saved());
  // The start count is unchanged, so the update was not stopped and started again behind a window
  // that still says it is running.
  EXPECT_EQ(update->starts.load(), starts);
  EXPECT_TRUE(window->IsUpdateRunning());
  // Any change stops the retry timer, so a retry that was waiting must be started again or it
  // would never come.
  EXPECT_EQ(services->retryTimerStarts, 1);
  EXPECT_TRUE(services->timers.empty());
}

TEST_F(OptionsCommandTest, BadValuesAreLoggedAndIgnored) {
  SendOptions({{"torrent_port", "0"}, {"window_scaling_percent", "7"}, {"lang", "xx"},
               {"downloading_speed_limit", "text"}, {"content", "nochain"}});
  EXPECT_FALSE(Saved());
  EXPECT_EQ(Prefs()->GetTorrentPort(), 6881);
  EXPECT_EQ(Prefs()->GetWindowScaling(), 1);
  EXPECT_EQ(Prefs()->GetLang(), L"en");
  // Four of the five posted fields give this line: the port, the scaling, the language and the
  // speed limit. The content name is not among them, yet it must not cause a save either.
  EXPECT_EQ(log.Count(1, L"is not valid and is ignored"), 4u);
  EXPECT_TRUE(services->timers.empty());
}

TEST_F(OptionsCommandTest, AFailedSaveLeavesEverythingAsItWasAndSaysSo) {
  // A plain file stands where the path needs a folder, so the preferences file cannot be created
  // below it and the save has to fail.
  std::ofstream(dir.Path() / "blocker") << "x";
  qx::utils::PathVariables::Instance().SetLauncherInfoFilePath((dir.Wide() + L"/blocker/altv_launcher.cfg").c_str());
  const auto update = StartUpdate();
  // One field would restart the launcher and the other the update. Both are sent together to show
  // that neither is applied, nor kept in memory, when the save fails.
  SendOptions({{"torrent_port", "7000"}, {"downloading_speed_limit", "1048576"}});
  EXPECT_EQ(Prefs()->GetTorrentPort(), 6881);
  EXPECT_EQ(Prefs()->GetDownloadingSpeedLimit(), 0u);
  EXPECT_TRUE(services->rateLimits.empty());
  EXPECT_TRUE(window->IsUpdateRunning());
  EXPECT_TRUE(services->timers.empty());
  const auto boxes = CallsOf(L"ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].args[0], LocalizedText(L"UPDATE_PROCESS"));
  EXPECT_EQ(boxes[0].args[2], L"513");
}

TEST_F(OptionsCommandTest, TheAutomaticUpdateReachesTheTrayOnlyWhereAllowed) {
  for (const bool allowed : {true, false}) {
    Fresh();
    // The preference is stored and saved in both cases. Only the startup entry, the tray's "sync"
    // command and the page call depend on this flag.
    services->trayAllowed = allowed;
    SendOptions({{"auto_update_type", "DISABLE"}});
    EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_DISABLED);
    EXPECT_TRUE(Saved());
    // Fresh sets this counter to zero, so the number belongs to the current case.
    EXPECT_EQ(services->trayEntryUpdates, allowed ? 1 : 0);
    EXPECT_EQ(services->trayCommands, allowed ? std::vector<String>{L"sync"} : std::vector<String>{});
    EXPECT_EQ(CallsOf(L"setOptionsAutoUpdateType").size(), allowed ? 1u : 0u);
  }
}

// The command alone, against a fake of the window's narrow interfaces: what each
// kind of change does to the update, the timers and the zoom, in order.
class OptionsCommandAloneTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  // Must stay declared before command, which is built from it: members are initialized in the
  // order of their declaration.
  qx::test::FakeWindowParts parts;
  // One fake stands in for several interfaces, and the zoom function writes into the same list.
  // All calls therefore end up in one sequence whose order can be compared.
  OptionsCommand command{parts, parts, [this] { parts.calls.emplace_back("ApplyWindowScaling"); }, parts};
};

TEST_F(OptionsCommandAloneTest, EachKindOfChangeGoesOnItsOwnWay) {
  struct Case {
    const char* name;
    PageOptions options;
    bool updateRunning;
    bool retryRunning;
    bool trayAllowed;
    std::vector<std::string> calls;
    std::size_t restartTimers;
  };
  // Names values equal to the stored ones. The other options leave most fields unset, and an unset
  // field counts as no change: zoom sets only windowScaling and causes only the calls of a zoom.
  PageOptions nothing;
  nothing.windowScaling = 1;
  nothing.torrentPort = 6881;
  PageOptions zoom;
  zoom.windowScaling = 3;
  PageOptions port;
  port.torrentPort = 7000;
  PageOptions autoUpdate;
  autoUpdate.autoUpdateType = qx::utils::AUTO_UPDATE_DISABLED;
  PageOptions speed;
  speed.downloadingSpeedLimit = 2048;
  // Every real change stops the retry timer first. Only the zoom with a retry waiting starts it
  // again. The port stops the update for good and leaves a restart timer behind, while the speed
  // limit is set between the update's shutdown and its restart, so the new run begins with the new
  // limit.
  const std::vector<Case> cases = {
      {"nothing changed", nothing, true, true, true, {}, 0},
      {"the zoom, the retry waiting", zoom, false, true, true,
       {"StopRetryTimer", "ApplyWindowScaling", "StartRetryTimer"}, 0},
      {"the zoom, the update running", zoom, true, false, true, {"StopRetryTimer", "ApplyWindowScaling"}, 0},
      {"the port", port, true, false, true, {"StopRetryTimer", "ShutdownUpdate", "StopShutdownTimer"}, 1},
      {"the automatic update", autoUpdate, true, false, true,
       {"StopRetryTimer", "IsTrayCompanionAllowed", "UpdateTrayStartupEntry", "SendTrayCommand(sync)"}, 0},
      {"the automatic update, no tray", autoUpdate, true, false, false, {"StopRetryTimer", "IsTrayCompanionAllowed"}, 0},
      {"the speed limit", speed, true, false, true,
       {"StopRetryTimer", "ShutdownUpdate", "SetDownloadRateLimit(2048)", "StopShutdownTimer", "RestartUpdate"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Apply stores what it is given. Without the reset the second zoom case would find 3 already
    // stored and count as no change.
    ResetPreferences();
    {
      auto info = Prefs();
      info->SetWindowScaling(WINDOW_SCALING_100);
      info->SetTorrentPort(6881);
      info->SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL);
    }
    parts.calls.clear();
    parts.trayAllowed = c.trayAllowed;
    parts.updateRunning = c.updateRunning;
    parts.retryRunning = c.retryRunning;
    services->timers.clear();
    command.Apply(c.options);
    // Comparing the whole list checks the order and also that no other call was made.
    EXPECT_EQ(parts.calls, c.calls);
    // The launcher's restart waits on a timer of its own.
    EXPECT_EQ(services->timers.size(), c.restartTimers);
  }
}

}  // namespace
