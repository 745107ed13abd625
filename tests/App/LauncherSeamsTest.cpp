/*
 * Checks that the callbacks installed in the lower layers reach the launcher: a retried file
 * operation marks statistics as interrupted, and code below the application can ask for the main
 * window or request a restart. The fixtures hold a ScopedLauncherSeams, which installs the
 * callbacks before a test body and removes them after it. The first fixture reads results from
 * that guard's own collector, the second from messages recorded on a headless window.
 */
#include "App/LauncherSeams.h"

#include <gtest/gtest.h>

#include <thread>

#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/PageState.h"
#include "App/Launcher.h"
#include "App/LauncherSeamsTestSupport.h"
#include "Base/qxFileOps.h"
#include "Base/qxSystem.h"
#include "Support/FakeSleep.h"
#include "Support/HeadlessWindows.h"
#include "Support/LogCapture.h"
#include "Support/RecordedStatisticsSettings.h"
#include "Window/RegisteredMessages.h"

namespace {

int gFailures = 0;

// Counts gFailures down on each call: with 1, the first call throws system error 5 and the second
// returns true, which gives exactly one retry.
bool FailingOperation(const wchar_t*, const wchar_t*, const qx::utils::SYS_FILE_CALLBACK&) {
  if (gFailures-- > 0) QX_THROW_SYS(5);
  return true;
}

class LauncherSeamsTest : public ::testing::Test {
 protected:
  qx::test::ScopedLauncherSeams seams;
  StatisticsCollector& collector = seams.statistics.collector;
};

TEST_F(LauncherSeamsTest, AFileOperationTriedAgainMarksTheRunningPhaseInterrupted) {
  qx::test::RecordedStatisticsSettings settings;
  settings.currentPart = L"client";
  const qx::test::ScopedStatisticsSettings given(collector, settings);
  collector.Tell([](StatisticsCollector& c) {
    c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
    c.Keeper().SetPartPhase(StatisticsReportKeeper::PHASE_UNPACK);
  });
  qx::test::FakeSleep sleep;
  qx::test::LogCapture log;
  gFailures = 1;
  qx::utils::RetryFileOperation(L"a", L"b", &FailingOperation, L"copy safe: copy:");
  EXPECT_TRUE(collector.Records().LockReport()->download_interrupted);
  EXPECT_TRUE(collector.Records().LockUpdateData()->unpack_records["client"].interrupted);
}

TEST_F(LauncherSeamsTest, TheMainWindowIsGoneWithoutAnApplicationOrItsWindow) {
  {
    QXLauncherApp app;
    EXPECT_TRUE(qx::utils::IsMainWindowGone());
    // The application's address serves as a non-null window pointer, so nothing may call through
    // it. It is cleared again before the application is destroyed.
    app.SetMainWnd(reinterpret_cast<QXFrameWnd*>(&app));
    EXPECT_FALSE(qx::utils::IsMainWindowGone());
    app.SetMainWnd(nullptr);
  }
  EXPECT_TRUE(qx::utils::IsMainWindowGone());
}

class LauncherSeamsWindowTest : public qx::test::HeadlessWindowTest {
 protected:
  qx::test::ScopedLauncherSeams seams;
};

// Updater modules get the main window's handle, and the runner's restart request
// reaches the main window from the install worker's thread.
TEST_F(LauncherSeamsWindowTest, UpdaterModulesReachTheMainWindow) {
  EXPECT_EQ(qx::app::WindowControl().MainWindowHandle(), 0u);
  MakeWindow();
  EXPECT_EQ(qx::app::WindowControl().MainWindowHandle(), window->GetPostHandle());
  // The thread is joined before the hook is set, yet the hook still sees the message, because the
  // request waits in the queue until Pump dispatches it.
  std::thread([] { qx::app::WindowControl().RestartLauncher(true, nullptr); }).join();
  received.clear();
  window->SetMessageHook([&](QXFrameWnd&, const QXMessage& m) {
    if (m.message == QX_ON_RESTART_LAUNCHER_EVT) received.push_back(m);
  });
  Pump();
  const auto restarts = Received(QX_ON_RESTART_LAUNCHER_EVT);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].wParam, 0u);  // no version
  EXPECT_EQ(restarts[0].lParam, 1);   // the staged files are committed
}

}  // namespace
