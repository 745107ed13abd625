#pragma once
// The launcher's one visible window: a borderless frame whose whole area is the
// page. It supplies what the page cannot do itself (moving by dragging, system
// commands, icons, the zoom, the updater modules' windows) and turns the posted
// registered messages and the page's commands into work on the UI thread.
//
// The window keeps the operations that other parts call by name and hands each
// concern to a part it owns: the page bridge (page calls), the taskbar (icons and
// the taskbar button), the updater windows, the zoom, the activities, the update
// commands, the play command and the options command. The commands see the window
// only through the narrow interfaces it implements: the update's control, the
// timers, the launcher's exit and the update commands' host, and reach the
// application through a shell of their own; the application's timers and restart
// see the window as a MainWindowControl.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/qxString.h"
#include "Config/WindowMetrics.h"
#include "Platform/ChildProcess.h"
#include "Stats/SleepWatchdog.h"
#include "Window/ClientProcessObserver.h"
#include "Window/LauncherActivities.h"
#include "Window/LauncherPageBridge.h"
#include "Window/LauncherTaskbar.h"
#include "Window/LauncherTimers.h"
#include "Window/MainWindowControl.h"
#include "Window/OptionsCommand.h"
#include "Window/PlayController.h"
#include "Window/ServicesShell.h"
#include "Window/UpdateCommands.h"
#include "Window/UpdaterWindowHost.h"
#include "Window/WindowScaling.h"
#include "Window/qxHtmlWnd.h"

class Action;
class ActivityRunner;
struct PageOptions;
namespace qx::http {
struct PostCmd;
class PostCmdCreator;
}  // namespace qx::http

class QXLauncherWnd : public qxHtmlWnd,
                      public WindowMetrics,
                      public MainWindowControl,
                      public LauncherTimers,
                      public UpdateCommands::Host {
 public:
  // The names of the launcher page's commands (LauncherPostCmdCreator.h).
  class LauncherPostCmdCreator;
  // Watches a started game client (ClientProcessObserver.h).
  using ClientProcessObserver = ::ClientProcessObserver;

  // The client-running box's id on the page.
  static constexpr const wchar_t* kClientRunningBoxId = PlayController::kClientRunningBoxId;

  // Creates the window, gives its view the page's commands, and loads
  // "about:blank", then the start page.
  explicit QXLauncherWnd(const wchar_t* startUrl);
  // Creates the window without loading a page (the view and the page's
  // commands are made unless noView).
  explicit QXLauncherWnd(bool noView);
  ~QXLauncherWnd() override;

  bool CreateWnd(QXFrameWnd* parent) override;

  // The object that recognises the page's commands; the window keeps it.
  void SetCommandCreator(std::unique_ptr<qx::http::PostCmdCreator> creator);

  // WM_USER_ON_POST_CMD: calls the command's handler, then frees the command.
  void OnPostCmd(qx::http::PostCmd* command);
  // The page commands' handlers (UI thread); a missing field counts as empty text.
  void OnPostCmd_Play(const qx::http::PostCmd& command);
  void OnPostCmd_Exit(const qx::http::PostCmd& command);
  void OnPostCmd_ExitYes(const qx::http::PostCmd& command);
  void OnPostCmd_Cancel(const qx::http::PostCmd&) { m_update.Cancel(); }
  void OnPostCmd_Continue(const qx::http::PostCmd&) { m_update.Continue(); }
  void OnPostCmd_Retry(const qx::http::PostCmd&) { m_update.Retry(); }
  void OnPostCmd_Minimize(const qx::http::PostCmd& command);
  void OnPostCmd_StartDrag(const qx::http::PostCmd&) { BeginDrag(); }
  void OnPostCmd_LoadLauncher(const qx::http::PostCmd&) { m_update.LoadLauncher(); }
  void OnPostCmd_OpenUri(const qx::http::PostCmd& command);
  void OnPostCmd_OpenLocalUri(const qx::http::PostCmd& command);
  void OnPostCmd_MailTo(const qx::http::PostCmd& command);
  void OnPostCmd_ChangeOptions(const qx::http::PostCmd& command);
  void OnPostCmd_LaunchIntegrity(const qx::http::PostCmd&) { m_update.LaunchIntegrity(); }
  void OnPostCmd_OpenPorts(const qx::http::PostCmd&) { m_update.OpenPorts(); }

  // The play command's work: starts the game client with the chosen launch
  // types, then closes the launcher or watches the client.
  void PlayClient(const qx::http::PostCmd& command) { m_play.Play(command); }
  // A client started while the launcher stays: watched, announced on the page,
  // and the update stopped.
  void OnClientStarted(qx::platform::ChildProcess process) { m_play.OnClientStarted(std::move(process)); }
  // QX_ON_CLIENT_PROCESS_TERMINATED.
  void OnClientProcessTerminated() { m_play.OnClientProcessTerminated(); }
  bool IsClientWatched() const { return m_play.IsClientWatched(); }
  // The options command's work: stores the changed options, saves them once and
  // applies them (at once, by restarting the update or by restarting the launcher).
  void ChangeOptions(const PageOptions& options) { m_options.Apply(options); }

  // Starts the update activity again; true when it runs afterwards.
  bool RestartUpdate() override { return m_update.RestartUpdate(); }
  // Stores the exit-code word, stops the activities, reports, and closes the window.
  void OnCloseLauncher(std::uint32_t exitCode) override;
  // Fetches the dynamic content of the address (a fetch under way is replaced).
  void OnSetDynCont(const wchar_t* url) { m_activities.FetchDynamicContent(url); }

  // The activity map: at most one activity per name, each with its runner.
  ActivityRunner* FindUpdateActivity() const override { return m_activities.FindUpdate(); }
  // A new, not started update activity in the map (null when none can be made);
  // one already under the name is shut down and deleted first.
  ActivityRunner* AddUpdateActivity() override { return m_activities.AddUpdate(); }
  void RemoveUpdateActivity() { m_activities.RemoveUpdate(); }
  ActivityRunner* AddDynamicContentActivity(const wchar_t* url) { return m_activities.AddDynamicContent(url); }
  void RemoveDynamicContentActivity() { m_activities.RemoveDynamicContent(); }
  // Stops the update activity; it stays in the map.
  void ShutdownUpdate() override { m_activities.ShutdownUpdate(); }
  void DeleteUpdate() override { RemoveUpdateActivity(); }
  // Deletes the update, then every other activity.
  void StopActivities() override { m_activities.StopAll(); }
  std::size_t GetActivityCount() const { return m_activities.Count(); }
  bool IsUpdateRunning() const override { return m_activities.IsUpdateRunning(); }
  bool HasUpdateFailed() const override { return m_activities.HasUpdateFailed(); }
  // The launcher part's clean-up action, started by the load command.
  Action* GetCleanupAction() const { return m_update.GetCleanupAction(); }

  // The idle-shutdown and retry timers, kept by the window's services.
  void StopShutdownTimer() override;
  void StopRetryTimer() override;
  void StartRetryTimer() override;
  bool IsRetryTimerRunning() const override;

  // Page operations: each calls one page function; a page that is not ready
  // (or lacks the function) makes the call do nothing.
  void SetStatusMsg(const wchar_t* text, std::uint32_t statusType) {
    m_page.SetStatusMsg(text, statusType);
    SetTaskbarProgressState(statusType);
  }
  void SetProgress(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) {
    m_page.SetProgress(percent, stats, speed);
    m_taskbar.SetProgress(percent, qx::String(stats));
  }
  void SetProgressButton(std::uint32_t buttonType, bool delayed) { m_page.SetProgressButton(buttonType, delayed); }
  void SetLaunchButtonEnabled(bool enabled) { m_page.SetLaunchButtonEnabled(enabled); }
  void UpdateContentList() override { m_page.UpdateContentList(); }
  // The recovery button may be pressed while no update runs or waits.
  void SetDisplayRecovery();
  void ShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType) {
    m_page.ShowMessageBox(title, text, boxType);
  }
  void ShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType, const wchar_t* id) {
    m_page.ShowTrackableMessageBox(title, text, boxType, id);
  }
  void HideTrackableMessageBox(const wchar_t* id) { m_page.HideTrackableMessageBox(id); }
  void ShowRestartMsg() { m_page.ShowRestartMsg(); }
  void CloseRestartMsg() { m_page.CloseRestartMsg(); }
  void ShowShutdownMsg() override { m_page.ShowShutdownMsg(); }
  void CloseShutdownMsg() override { m_page.CloseShutdownMsg(); }
  void CloseClientAlertPermanently() { m_page.CloseClientAlertPermanently(); }
  void SetDynamicContent(const wchar_t* html) { m_page.SetDynamicContent(html); }
  void SetCarousel(const wchar_t* html) { m_page.SetCarousel(html); }
  void SetWindowScaling(std::int32_t scale) { m_page.SetWindowScaling(scale); }
  void SetOptionsDownloadingSpeedLimit(std::int32_t limit) { m_page.SetOptionsDownloadingSpeedLimit(limit); }
  void SetOptionsAutoUpdateType(std::uint32_t type) { m_page.SetOptionsAutoUpdateType(type); }
  void SetOptionsSeedingMode(std::uint32_t mode) { m_page.SetOptionsSeedingMode(mode); }
  void SetOptionsDisplaySeedingMode(std::uint32_t mode) { m_page.SetOptionsDisplaySeedingMode(mode); }
  void SetOptionsTorrentPort(std::int32_t port) { m_page.SetOptionsTorrentPort(port); }
  void SetUpdateURL(const wchar_t* url) { m_page.SetUpdateURL(url); }
  void SetLaunchCount(std::int32_t count) { m_page.SetLaunchCount(count); }
  void InitLaunchTypes(const wchar_t* json) { m_page.InitLaunchTypes(json); }
  void SelectLang(const wchar_t* code) { m_page.SelectLang(code); }
  void InitLangs(const std::vector<qx::String>& codes) { m_page.InitLangs(codes); }
  void InitSpeedLimits() { m_page.InitSpeedLimits(); }
  // Applies the zoom first; the page gets the zoom list only when it may offer the choice.
  void InitWindowScalingOptions() {
    if (ApplyWindowScaling()) m_page.InitWindowScalingOptions(m_scaling.BuildZoomList());
  }
  void SetAutoUpdateControl(std::uint32_t state, const wchar_t* tooltip) {
    m_page.SetAutoUpdateControl(state, tooltip);
  }
  void InitAutoUpdateControl() { m_page.InitAutoUpdateControl(); }
  void SetOpenportsExecutionResult(bool ok, const wchar_t* message) override {
    m_page.SetOpenportsExecutionResult(ok, message);
  }
  // The load command's page, in the order the page expects it.
  void FillPage(const UpdateCommands::PageSettings& settings) override;

  // Window operations.
  void SetApplicationIcon(std::uint32_t iconId) { m_taskbar.SetApplicationIcon(iconId); }
  void SetTaskbarProgressState(std::uint32_t statusType) { m_taskbar.SetProgressState(statusType); }
  // Applies the zoom setting; true when the page may offer the zoom choice.
  bool ApplyWindowScaling() { return m_scaling.Apply(); }
  // The start-drag command: remembers the cursor and moves the window with the mouse until a button goes up.
  void BeginDrag();

  std::uint32_t GetUpdateStopReason() const override { return m_updateStopReason; }
  void SetUpdateStopReason(std::uint32_t reason) override { m_updateStopReason = reason; }
  bool IsShutdownMsgShown() const { return m_page.IsShutdownMsgShown(); }
  bool IsFailedOverride() const { return m_taskbar.IsFailedOverride(); }
  std::uint32_t GetCurrentIconId() const override { return m_taskbar.GetCurrentIconId(); }
  void PostCloseMessage() override;
  qxHtmlWnd* GetUpdaterWnd() const { return m_updaters.Get(); }
  bool IsUpdaterParked() const { return m_updaters.IsParked(); }

  // WindowMetrics
  std::int32_t GetDocumentWidth() const override { return qxHtmlWnd::GetDocumentWidth(); }
  std::int32_t GetDocumentHeight() const override { return qxHtmlWnd::GetDocumentHeight(); }
  MonitorSize GetLargestMonitorRect() const override { return WindowScaling::GetLargestMonitorRect(); }

 protected:
  std::unique_ptr<qxHtmlView> CreateView() override;
  bool PreTranslateMessage(const QXMessage& message) override;
  bool PreTranslateInput(const qx::platform::InputEvent& event) override;
  void OnSysCommand(SysCommand command) override;
  void OnSizeChanged(bool minimized) override;
  void OnDisplayChange() override;
  void OnDocumentComplete() override;
  void OnDestroy() override;

 private:
  void pvt_Init(bool noView);
  // A registered message's handler; every one answers 0.
  void pvt_On(std::uint32_t message, std::function<void(std::uintptr_t, std::intptr_t)> action);
  // The registered messages' handlers, by the part of the window that answers them.
  void pvt_RegisterUpdaterHandlers();
  void pvt_RegisterCommandHandlers();
  void pvt_RegisterPageHandlers();
  void pvt_RegisterOptionHandlers();
  void pvt_RegisterWindowHandlers();
  void pvt_OnMouseMove(std::int32_t x, std::int32_t y);
  void pvt_OnRedirect(qx::String* url);

  std::int32_t m_dragX = 0;
  std::int32_t m_dragY = 0;
  std::uint32_t m_updateStopReason = 0;
  LauncherPageBridge m_page{*this};
  LauncherTaskbar m_taskbar{*this};
  UpdaterWindowHost m_updaters{*this};
  WindowScaling m_scaling{*this, m_updaters};
  std::unique_ptr<qx::http::PostCmdCreator> pvt_commandCreator;
  // What the commands need of the application, from the services in force.
  ServicesShell m_shell;
  // Declared in the order they must go in reverse: the client's watch first,
  // then the clean-up action, then the activities.
  LauncherActivities m_activities;
  UpdateCommands m_update{*this, *this, *this, m_shell};
  PlayController m_play{*this, *this, *this, *this, m_shell};
  OptionsCommand m_options{*this, *this, [this] { ApplyWindowScaling(); }, m_shell};
  // Notices that the computer slept while the window was open, and tells the
  // statistics (pvt_OnSlept).
  static void pvt_OnSlept();
  SleepWatchdog m_sleepWatchdog{&QXLauncherWnd::pvt_OnSlept};
};
