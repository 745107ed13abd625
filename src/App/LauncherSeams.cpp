/*
 * Supplies the upper-layer ends of the interfaces and callbacks that lower layers call. Page and
 * control requests are forwarded to the main window's post functions, the window services or the
 * tray companion, and the two adapters hold no state. Statistics callbacks instead share one
 * atomic collector pointer, which installation sets before registering them and removal clears
 * after unregistering them. A callback that finds the pointer null does nothing.
 */
#include "App/LauncherSeams.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/PageState.h"
#include "Activities/CollectorStatistics.h"
#include "App/Launcher.h"
#include "App/TorrentSession.h"
#include "App/TrayCompanion.h"
#include "Archive/ArchiveText.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Firewall/OpenPorts.h"
#include "Stats/PeerStatisticsAccumulation.h"
#include "Stats/PreferencesStatisticsSettings.h"
#include "Stats/StatisticsCollector.h"
#include "Window/LauncherWndServices.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"

namespace qx::app {
namespace {

// The page as the update's actions and activities show it: through the main window's posts.
class WindowPageState : public PageState {
 public:
  void SetStatusMsg(const wchar_t* text, STATUS_TYPE statusType, SUPPORT_LINK supportLink) override {
    PostSetStatusMsg(text, statusType, supportLink);
  }
  void SetProgressBar(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) override {
    PostSetProgressBar(percent, stats, speed);
  }
  void SetProgressButton(PROGRESS_BUTTON buttonType, bool delayed) override { PostSetProgressButton(buttonType, delayed); }
  void FailedState(const wchar_t* text) override { PostFailedState(text); }
  void LaunchButtonState(bool enabled) override { PostLaunchButtonState(enabled); }
  void SetApplicationIcon(APPLICATION_ICON iconId) override { PostSetApplicationIcon(iconId); }
  void CloseClientAlert() override { PostCloseClientAlert(); }
  void UpdateContentList() override { PostUpdateContentList(); }
  void UpdateDisplayRecoveryState() override { PostUpdateDisplayRecoveryState(); }
  void SetDynCont(const wchar_t* url) override { PostSetDynCont(url); }
  void SetDynContHtml(const wchar_t* html) override { PostSetDynContHtml(html); }
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK supportLink) override {
    PostCriticalError(title, text, supportLink);
  }
  // The interface has no counterpart for the fourth text of ShowCriticalBox, so it is passed
  // empty.
  void CriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* hint, SUPPORT_LINK supportLink) override {
    ShowCriticalBox(title, text, hint, L"", supportLink);
  }
  void WarningBox(const wchar_t* title, const wchar_t* text) override { ShowWarningBox(title, text); }
};

// The launcher's own controls as the update asks for them: the window's posts and services.
class WindowLauncherControl : public LauncherControl {
 public:
  void RestartLauncher(bool filesStaged, const wchar_t* version) override { PostRestartLauncher(filesStaged, version); }
  // The leading :: is needed: without it the name would find this method, whose parameters are the
  // same, and the call would recurse without end.
  void ScheduleRestartLauncher(std::uint32_t delayMs, bool filesStaged, const wchar_t* version) override {
    ::ScheduleRestartLauncher(delayMs, filesStaged, version);
  }
  void RestartRetryTimer() override { PostRestartRetryTimer(); }
  void ModifyShutdownTimer(std::uint32_t command) override { PostModifyShutdownTimer(command); }
  void CloseLauncher(std::uint32_t word) override { PostCloseLauncher(word); }
  // The services are looked up on each call instead of being kept, so the answer follows whichever
  // instance is current.
  std::int32_t GetLauncherMode() override { return LauncherWndServices::Current().GetLauncherMode(); }
  bool IsTrayCompanionAllowed() override { return LauncherWndServices::Current().IsTrayCompanionAllowed(); }
  void SendTrayCommand(const wchar_t* command, std::int32_t mode, const wchar_t* argument) override {
    TrayCompanion::SendCommand(command, mode, argument);
  }
  std::uintptr_t MainWindowHandle() override { return QXFrameWnd::GetMainWndPostHandle(); }
};

// The statistics the installed seams report to.
std::atomic<StatisticsCollector*> gStatistics{nullptr};

// Serves both the file-retry and the archive-interruption observer, so the two add to the same
// event. The pointer is loaded once into a local: the test and the use then see the same value
// even if RemoveLauncherSeams clears it in between.
void CountRepeatedWork() {
  StatisticsCollector* statistics = gStatistics.load();
  if (statistics != nullptr) CollectorStatistics(*statistics).Count(event::WorkRepeated{});
}

}  // namespace

// The object is built on the first call and shared by later ones; the language makes that first
// construction thread-safe. Callers get a reference and do not own it.
PageState& WindowPage() {
  static WindowPageState page;
  return page;
}

LauncherControl& WindowControl() {
  static WindowLauncherControl control;
  return control;
}

// The pointer is stored before any observer is registered, so a callback that fires at once
// already finds its collector. Calling this again replaces the pointer and registers the same
// callbacks anew.
void InstallLauncherSeams(StatisticsCollector& statistics) {
  gStatistics.store(&statistics);
  utils::SetFileRetryObserver(&CountRepeatedWork);
  archive::SetInterruptionObserver(&CountRepeatedWork);
  // The lambda captures nothing and reads the pointer each time it runs, so it follows a later
  // install and does nothing once the pointer is cleared.
  TorrentSession().SetPeerStatisticsCollector([](ptp::Torrents& session) {
    if (StatisticsCollector* collector = gStatistics.load()) stats::AccumulatePeerStatistics(*collector, session);
  });
  QXLauncherApp::SideModes sideModes;
  // The open-ports copy writes its steps, and its errors, to standard output.
  sideModes.runOpenPorts = [] { return RunOpenPortsOperation(MakeConsoleLogHandler(), MakeConsoleLogHandler()); };
  QXLauncherApp::SetSideModes(std::move(sideModes));
  if (!TorrentSession().GetSessionOptions().ssrfMitigation) {
    Log(LOG_WARNING, L"Web seeds on this machine's own addresses are allowed (QX_LOCAL_WEB_SEEDS=1)");
  }
  // The statistics tell of the process's preferences; the collector's handle takes
  // their lock before its own. Lives until the process ends: the collector, built
  // before it, may still report while the other objects go.
  static const auto* statisticsSettings = new PreferencesStatisticsSettings(utils::LauncherInfoSingle::Ref());
  // The settings object is created once per process, so a second install hands the same one to its
  // collector.
  statistics.SetSettings(statisticsSettings);
}

// Observers are unregistered before the pointer is cleared. The exchange yields the collector only
// once, so a repeated call does not touch it again; on the first call it must still be alive,
// because its settings are reset here. The settings object itself is not deleted and serves the
// next install.
void RemoveLauncherSeams() {
  utils::SetFileRetryObserver(nullptr);
  archive::SetInterruptionObserver(nullptr);
  TorrentSession().SetPeerStatisticsCollector(nullptr);
  QXLauncherApp::SetSideModes({});
  if (StatisticsCollector* statistics = gStatistics.exchange(nullptr)) statistics->SetSettings(nullptr);
}

}  // namespace qx::app
