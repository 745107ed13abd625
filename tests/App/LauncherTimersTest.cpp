// The idle-shutdown, retry and delayed-restart timers on the application's timer
// queue, with the queue's clock moved by the test.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "AppWindowTestSupport.h"
#include "Activities/ActivityRunner.h"
#include "Base/ExitCode.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Text.h"
#include "Window/MainWindowControl.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
using LauncherTimersTest = qx::test::AppWindowTest;

// The seconds of the last "Start waiting for retry <counter> period: <n> sec..." line.
int RetryPeriodLogged(const qx::test::LogCapture& log, int counter) {
  const std::wregex line(L"Start waiting for retry " + std::to_wstring(counter) + L" period: (\\d+) sec\\.\\.\\.");
  int seconds = -1;
  for (const std::wstring& text : log.Texts()) {
    std::wsmatch match;
    if (std::regex_search(text, match, line)) seconds = std::stoi(match[1].str());
  }
  return seconds;
}

// Nobody closes a background run: it closes itself also with the automatic update off.
TEST_F(LauncherTimersTest, AnIdleBackgroundRunShowsTheMessageAndClosesWithItsWord) {
  app->mode = LAUNCHER_MODE_BACKGROUND;
  application->SetMode(LAUNCHER_MODE_BACKGROUND);
  {
    auto info = Prefs();
    info->SetAutoUpdateType(qx::utils::AUTO_UPDATE_DISABLED);
    // The two periods differ widely, so a message after 30 seconds shows that the background one
    // was used and not the 600 seconds of a normal run.
    info->SetAutoClosePeriod(600);
    info->SetAutoClosePeriodBg(30);
  }
  PostModifyShutdownTimer(2);
  Settle();
  EXPECT_EQ(log.Count(0, L"Start waiting for Idle shutdown period: at least 30 sec..."), 1u);

  // Both stages are checked to the millisecond: the message comes at 29999 + 1 ms, and the window
  // closes 9999 + 1 ms after that.
  Advance(29999);
  EXPECT_TRUE(CallsOf(L"ShowShutdownMsg").empty());
  Advance(1);
  EXPECT_EQ(CallsOf(L"ShowShutdownMsg").size(), 1u);
  EXPECT_TRUE(window->IsShutdownMsgShown());
  Advance(9999);
  EXPECT_TRUE(Received(WM_CLOSE).empty());
  Advance(1);
  EXPECT_FALSE(window->IsWindow());
  EXPECT_EQ(log.Count(0, L"Idle shutdown period expired"), 1u);
  // Still one line after both stages: the final ten seconds are not logged as another idle wait.
  EXPECT_EQ(log.Count(0, L"Start waiting for Idle shutdown period"), 1u);
  EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
  // The run's end puts the mode in (0x010000C5 for the background run: the program's tests).
  EXPECT_EQ(application->GetExitCode(), ExitCode(EXIT_REASON_IDLE_SHUTDOWN).Word());
}

TEST_F(LauncherTimersTest, InputDuringTheFinalSecondsStartsAFreshPeriodWithoutALogLine) {
  Prefs()->SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL);
  Prefs()->SetAutoClosePeriod(30);
  PostModifyShutdownTimer(3);
  Settle();
  Advance(30000);
  ASSERT_TRUE(window->IsShutdownMsgShown());
  log.Clear();
  PostModifyShutdownTimer(1);  // what any key press posts
  Settle();
  EXPECT_FALSE(window->IsShutdownMsgShown());
  EXPECT_TRUE(log.Empty());
  // Ten seconds is when the dismissed message would have closed the window. With the 20 that
  // follow, the full 30 seconds of a fresh period have passed and the message is back.
  Advance(10000);
  EXPECT_TRUE(Received(WM_CLOSE).empty());
  Advance(20000);
  EXPECT_TRUE(window->IsShutdownMsgShown());
}

TEST_F(LauncherTimersTest, NoIdleShutdownWhileAutomaticUpdateIsOffOrTheUpdateWasPaused) {
  struct Case {
    qx::utils::AUTO_UPDATE_TYPE type;
    std::uint32_t reason;
  };
  // Each case meets just one of the two conditions, so either alone has to stop the timer. With a
  // period of 0 and an hour on the clock, a timer that had been set would have expired.
  for (const Case c : {Case{qx::utils::AUTO_UPDATE_DISABLED, UPDATE_STOP_REASON_NONE},
                       Case{qx::utils::AUTO_UPDATE_INSTALL, UPDATE_STOP_REASON_PAUSED}}) {
    Prefs()->SetAutoUpdateType(c.type);
    Prefs()->SetAutoClosePeriod(0);
    window->SetUpdateStopReason(c.reason);
    log.Clear();
    PostModifyShutdownTimer(2);
    Settle();
    Advance(3600 * 1000);
    EXPECT_TRUE(log.Empty()) << c.type << " " << c.reason;
    EXPECT_TRUE(CallsOf(L"ShowShutdownMsg").empty());
  }
}

TEST_F(LauncherTimersTest, AFailedUpdateIsRetriedAfterAGrowingPeriod) {
  window->AddUpdateActivity();
  const auto update = app->activities.back();
  struct Step {
    int counter;
    int low;
    int high;
  };
  // The ranges do not overlap and each lies about 2.7 times above the one before, so a period that
  // failed to grow would miss its range. The update is shut down at the end of a round, because an
  // expiry during a running update would not start it again.
  for (const Step step : {Step{1, 16, 24}, Step{2, 43, 65}, Step{3, 118, 178}}) {
    const int starts = update->starts.load();
    PostRestartRetryTimer();
    Settle();
    // The period varies within its range, so the test reads the chosen one from the log and moves
    // the clock to one millisecond before it, then onto it.
    const int seconds = RetryPeriodLogged(log, step.counter);
    ASSERT_GE(seconds, step.low) << step.counter;
    ASSERT_LE(seconds, step.high) << step.counter;
    Advance(static_cast<std::uint64_t>(seconds) * 1000 - 1);
    EXPECT_EQ(update->starts.load(), starts) << step.counter;
    Advance(1);
    // The log is kept through all rounds, so the number of expiries equals the retry counter.
    EXPECT_EQ(log.Count(0, L"Retry period expired"), static_cast<std::size_t>(step.counter));
    EXPECT_EQ(update->starts.load(), starts + 1) << step.counter;
    // The attempt fails again.
    window->ShutdownUpdate();
  }
}

TEST_F(LauncherTimersTest, TheSeventhRetryAndLaterWaitTheLongestPeriod) {
  // Six retries are already stored, so the next is the seventh. Growing on by 2.7 times from the
  // third retry's 118 seconds would give more than 6000, far above the upper limit here, so the
  // period has stopped growing.
  Prefs()->SetRetryInfo(qx::utils::LauncherInfo::RetryInfo{6, L"client"});
  PostRestartRetryTimer();
  Settle();
  const int seconds = RetryPeriodLogged(log, 7);
  EXPECT_GE(seconds, 2384);
  EXPECT_LE(seconds, 3577);
}

TEST_F(LauncherTimersTest, AnExpiryWhileTheUpdateRunsOnlyLogsAndAPausedUpdateIsNotRetried) {
  ActivityRunner* update = window->AddUpdateActivity();
  PostRestartRetryTimer();
  Settle();
  const int seconds = RetryPeriodLogged(log, 1);
  ASSERT_GT(seconds, 0);
  ASSERT_TRUE(update->Start());
  // Taken after the update was started by hand, so any further start would come from the timer.
  const int starts = app->activities.back()->starts.load();
  Advance(static_cast<std::uint64_t>(seconds) * 1000);
  EXPECT_EQ(log.Count(0, L"Retry period expired"), 1u);
  EXPECT_EQ(app->activities.back()->starts.load(), starts);

  window->ShutdownUpdate();
  window->SetUpdateStopReason(UPDATE_STOP_REASON_PAUSED);
  log.Clear();
  PostRestartRetryTimer();
  Settle();
  Advance(3600 * 1000);
  // A paused update sets no timer at all: no waiting line is logged for the second retry, and an
  // hour later nothing has expired.
  EXPECT_EQ(RetryPeriodLogged(log, 2), -1);
  EXPECT_EQ(log.Count(0, L"Retry period expired"), 0u);
  EXPECT_EQ(app->activities.back()->starts.load(), starts);
}

TEST_F(LauncherTimersTest, ADelayedRestartFiresOnceAndNeverAfterShutDown) {
  // Makes the application count restarts instead of carrying them out, so the test can go on after
  // the first.
  app->realRestart = false;
  ScheduleRestartLauncher(1500, false, nullptr);
  Settle();
  EXPECT_EQ(CallsOf(L"ShowRestartMsg").size(), 1u);
  Advance(1499);
  EXPECT_EQ(app->restarts, 0);
  Advance(1);
  EXPECT_EQ(app->restarts, 1);

  // The second restart is still pending when the application shuts down. The clock then passes its
  // time by far, and both the restart count and the number of messages stay at the one from the
  // first restart.
  ScheduleRestartLauncher(1500, false, nullptr);
  application->Shutdown();
  now += 3600 * 1000;
  Pump();
  EXPECT_EQ(app->restarts, 1);
  EXPECT_EQ(Received(QX_ON_RESTART_LAUNCHER_EVT).size(), 1u);
}

// The window as the application's timers see it, with the calls they make recorded.
class FakeMainWindow final : public MainWindowControl {
 public:
  bool IsUpdateRunning() const override { return running; }
  void ShutdownUpdate() override { calls.emplace_back("ShutdownUpdate"); }
  bool RestartUpdate() override {
    calls.emplace_back("RestartUpdate");
    return true;
  }
  std::uint32_t GetUpdateStopReason() const override { return stopReason; }
  void SetUpdateStopReason(std::uint32_t reason) override { stopReason = reason; }
  void OnCloseLauncher(std::uint32_t) override { calls.emplace_back("OnCloseLauncher"); }
  void StopActivities() override { calls.emplace_back("StopActivities"); }
  bool HasUpdateFailed() const override { return false; }
  std::uint32_t GetCurrentIconId() const override { return APPLICATION_ICON_NORMAL; }
  void ShowShutdownMsg() override { calls.emplace_back("ShowShutdownMsg"); }
  void CloseShutdownMsg() override { calls.emplace_back("CloseShutdownMsg"); }
  ActivityRunner* AddUpdateActivity() override { return nullptr; }
  void PostCloseMessage() override { calls.emplace_back("PostCloseMessage"); }

  bool running = false;
  std::uint32_t stopReason = UPDATE_STOP_REASON_NONE;
  // Holds actions in the order they were made. The getters and SetUpdateStopReason are not
  // recorded, so a query does not disturb the comparison.
  std::vector<std::string> calls;
};

// The retry's expiry alone, on a fake window and no application: the update comes
// back only when it neither runs nor was stopped on purpose.
class RetryExpiryAloneTest : public qx::test::PreferencesTest {};

TEST_F(RetryExpiryAloneTest, OnlyAStoppedUpdateThatMayBeRetriedStartsAgain) {
  struct Case {
    bool running;
    std::uint32_t stopReason;
    std::vector<std::string> calls;
  };
  // The stopped update is shut down before it is restarted, and the comparison checks that order.
  // The other cases each change one condition and expect no call.
  const std::vector<Case> cases = {
      {false, UPDATE_STOP_REASON_NONE, {"ShutdownUpdate", "RestartUpdate"}},
      {true, UPDATE_STOP_REASON_NONE, {}},
      {false, UPDATE_STOP_REASON_PAUSED, {}},
      {false, UPDATE_STOP_REASON_CLIENT_STARTED, {}},
  };
  LauncherAppServices services;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.running << ", stop reason " << c.stopReason);
    FakeMainWindow window;
    window.running = c.running;
    window.stopReason = c.stopReason;
    // The services object is shared by all cases, but the window and the log start empty for each,
    // so the expiry line is expected exactly once, also where nothing is restarted.
    log.Clear();
    services.OnRetryTimerExpired(window);
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_EQ(log.Count(0, L"Retry period expired"), 1u);
  }
}

}  // namespace
