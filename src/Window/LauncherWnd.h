#pragma once
// The launcher's one visible window: a borderless frame whose whole area is the
// page. It supplies what the page cannot do itself (moving by dragging, system
// commands, icons, the zoom, the updater modules' windows) and turns the posted
// registered messages into page calls on the UI thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/qxString.h"
#include "Config/WindowMetrics.h"
#include "Platform/ChildProcess.h"
#include "Platform/NamedEvent.h"
#include "Stats/SleepWatchdog.h"
#include "Window/qxHtmlWnd.h"

class Action;
class Activity;
class ActivityRunner;
struct PageOptions;
namespace qx::http {
struct PostCmd;
class PostCmdCreator;
}  // namespace qx::http
namespace qx::platform {
class TaskbarButton;
}

class QXLauncherWnd : public qxHtmlWnd, public WindowMetrics {
 public:
  // The names of the launcher page's commands (LauncherPostCmdCreator.h).
  class LauncherPostCmdCreator;

  // Watches a started game client on a thread of its own and posts
  // QX_ON_CLIENT_PROCESS_TERMINATED to the window when it ends. One client at a
  // time; UI thread only. Stopping lets the client go on by itself.
  class ClientProcessObserver {
   public:
    ClientProcessObserver() = default;
    virtual ~ClientProcessObserver();
    ClientProcessObserver(const ClientProcessObserver&) = delete;
    ClientProcessObserver& operator=(const ClientProcessObserver&) = delete;

    // Stops a watch under way, then watches the process. A thread that cannot be
    // made leaves it unwatched (no message ever comes).
    void Start(qx::platform::ChildProcess process, QXFrameWnd* window);
    // Ends the watch and lets go of the process; harmless when nothing is watched.
    void Stop();
    bool IsWatching() const { return m_thread.joinable(); }

   private:
    static void pvt_Watch(qx::platform::ChildProcess* process, const qx::platform::LocalEvent* stop,
                          std::uintptr_t window);

    std::thread m_thread;
    std::unique_ptr<qx::platform::ChildProcess> m_process;
    std::uintptr_t m_window = 0;
    std::unique_ptr<qx::platform::LocalEvent> m_stopEvent;
  };

  // The client-running box's id on the page.
  static constexpr const wchar_t* kClientRunningBoxId = L"id_message_box_client_running";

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
  void OnPostCmd_Cancel(const qx::http::PostCmd& command);
  void OnPostCmd_Continue(const qx::http::PostCmd& command);
  void OnPostCmd_Retry(const qx::http::PostCmd& command);
  void OnPostCmd_Minimize(const qx::http::PostCmd& command);
  void OnPostCmd_StartDrag(const qx::http::PostCmd& command);
  void OnPostCmd_LoadLauncher(const qx::http::PostCmd& command);
  void OnPostCmd_OpenUri(const qx::http::PostCmd& command);
  void OnPostCmd_OpenLocalUri(const qx::http::PostCmd& command);
  void OnPostCmd_MailTo(const qx::http::PostCmd& command);
  void OnPostCmd_ChangeOptions(const qx::http::PostCmd& command);
  void OnPostCmd_LaunchIntegrity(const qx::http::PostCmd& command);
  void OnPostCmd_OpenPorts(const qx::http::PostCmd& command);

  // The play command's work: starts the game client with the chosen launch
  // types, then closes the launcher or watches the client.
  void PlayClient(const qx::http::PostCmd& command);
  // A client started while the launcher stays: watched, announced on the page,
  // and the update stopped.
  void OnClientStarted(qx::platform::ChildProcess process);
  // QX_ON_CLIENT_PROCESS_TERMINATED.
  void OnClientProcessTerminated();
  bool IsClientWatched() const { return m_clientObserver.IsWatching(); }
  // The options command's work: stores the changed options, saves them once and
  // applies them (at once, by restarting the update or by restarting the launcher).
  void ChangeOptions(const PageOptions& options);

  // Starts the update activity again; true when it runs afterwards.
  bool RestartUpdate();
  // Stores the exit-code word, stops the activities, reports, and closes the window.
  void OnCloseLauncher(std::uint32_t exitCode);
  // Fetches the dynamic content of the address (a fetch under way is replaced).
  void OnSetDynCont(const wchar_t* url);

  // The activity map: at most one activity per name, each with its runner.
  ActivityRunner* FindUpdateActivity() const;
  // A new, not started update activity in the map (null when none can be made);
  // one already under the name is shut down and deleted first.
  ActivityRunner* AddUpdateActivity();
  void RemoveUpdateActivity();
  ActivityRunner* AddDynamicContentActivity(const wchar_t* url);
  void RemoveDynamicContentActivity();
  // Stops the update activity; it stays in the map.
  void ShutdownUpdate();
  void DeleteUpdate();
  // Deletes the update, then every other activity.
  void StopActivities();
  std::size_t GetActivityCount() const { return m_activities.size(); }
  // The launcher part's clean-up action, started by the load command.
  Action* GetCleanupAction() const { return m_cleanupAction.get(); }

  // The idle-shutdown and retry timers, stopped with a log line.
  void StopShutdownTimer();
  void StopRetryTimer();

  // Page operations: each calls one page function; a page that is not ready
  // (or lacks the function) makes the call do nothing.
  void SetStatusMsg(const wchar_t* text, std::uint32_t statusType);
  void SetProgress(std::int32_t percent, const wchar_t* stats, const wchar_t* speed);
  void SetProgressButton(std::uint32_t buttonType, bool delayed);
  void SetLaunchButtonEnabled(bool enabled);
  void UpdateContentList();
  void SetDisplayRecovery();
  void ShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType);
  void ShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType, const wchar_t* id);
  void HideTrackableMessageBox(const wchar_t* id);
  void ShowRestartMsg();
  void CloseRestartMsg();
  void ShowShutdownMsg();
  void CloseShutdownMsg();
  void CloseClientAlertPermanently();
  void SetDynamicContent(const wchar_t* html);
  void SetCarousel(const wchar_t* html);
  // Reads the install-mode slides at the path, turns their references into addresses
  // inside the game folder and posts them as the carousel; a file that cannot be read
  // (or is empty) is logged and shows nothing.
  void LoadInstallMode(const wchar_t* path);
  void SetWindowScaling(std::int32_t scale);
  void SetOptionsDownloadingSpeedLimit(std::int32_t limit);
  void SetOptionsAutoUpdateType(std::uint32_t type);
  void SetOptionsSeedingMode(std::uint32_t mode);
  void SetOptionsDisplaySeedingMode(std::uint32_t mode);
  void SetOptionsTorrentPort(std::int32_t port);
  void SetUpdateURL(const wchar_t* url);
  void SetLaunchCount(std::int32_t count);
  void InitLaunchTypes(const wchar_t* json);
  void SelectLang(const wchar_t* code);
  void InitLangs(const std::vector<qx::String>& codes);
  void InitSpeedLimits();
  void InitWindowScalingOptions();
  void SetAutoUpdateControl(std::uint32_t state, const wchar_t* tooltip);
  void InitAutoUpdateControl();
  void SetOpenportsExecutionResult(bool ok, const wchar_t* message);

  // Window operations.
  void SetApplicationIcon(std::uint32_t iconId);
  void SetTaskbarProgressState(std::uint32_t statusType);
  // Applies the zoom setting; true when the page may offer the zoom choice.
  bool ApplyWindowScaling();
  // The start-drag command: remembers the cursor and moves the window with the mouse until a button goes up.
  void BeginDrag();
  bool IsUpdateRunning();

  std::uint32_t GetUpdateStopReason() const { return m_updateStopReason; }
  void SetUpdateStopReason(std::uint32_t reason) { m_updateStopReason = reason; }
  bool IsShutdownMsgShown() const { return m_shutdownMsgShown; }
  bool IsFailedOverride() const { return m_failedOverride; }
  std::uint32_t GetCurrentIconId() const { return m_currentIconId; }
  qxHtmlWnd* GetUpdaterWnd() const { return m_updaterWnd.get(); }
  bool IsUpdaterParked() const { return m_updaterParked; }

  // The speed-limit list and the zoom list as the page takes them.
  static qx::String BuildSpeedLimitList();
  qx::String BuildZoomList() const;

  // WindowMetrics
  std::int32_t GetDocumentWidth() const override { return qxHtmlWnd::GetDocumentWidth(); }
  std::int32_t GetDocumentHeight() const override { return qxHtmlWnd::GetDocumentHeight(); }
  MonitorSize GetLargestMonitorRect() const override;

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
  void pvt_RegisterHandlers();
  bool pvt_CallPage(const wchar_t* name, const std::vector<qx::String>& args);
  void pvt_OnMouseMove(std::int32_t x, std::int32_t y);
  void pvt_RestoreUpdaterWindow();
  void pvt_KeepWindowOnDesktop();
  std::string_view pvt_LoadIcon(std::uint32_t iconId);
  void pvt_OnRedirect(qx::String* url);
  void pvt_RemoveActivity(const qx::String& name);
  ActivityRunner* pvt_AddActivity(const qx::String& name, std::unique_ptr<Activity> activity);
  // Hands an address to the desktop; logs when nothing takes it.
  void pvt_OpenOutside(const qx::String& uri);
  void pvt_OnUpdaterCreateWnd(std::uintptr_t windowClass, std::intptr_t result, bool asFrame);
  void pvt_OnUpdaterDestroyWnd();
  // Destroys the updater window and frees it once the current message is handled.
  void pvt_ReleaseUpdaterWindowLater();
  // Destroys and frees the updater windows at once (their owner is going).
  void pvt_ReleaseUpdaterWindow();
  void pvt_OnUpdaterOverrideState(bool on);
  void pvt_OnTaskbarButtonCreated();

  std::unique_ptr<qxHtmlWnd> m_updaterWnd;
  // Updater windows made before the current one, kept as they are.
  std::vector<std::unique_ptr<qxHtmlWnd>> pvt_formerUpdaterWnds;
  std::int32_t m_dragX = 0;
  std::int32_t m_dragY = 0;
  bool m_wasMinimized = false;
  bool m_updaterParked = false;
  bool m_failedOverride = false;
  bool m_shutdownMsgShown = false;
  // Icon images by resource id, loaded once each.
  std::map<std::uint32_t, std::string_view> m_icons;
  std::uint32_t m_currentIconId = 0;
  std::uint32_t m_updateStopReason = 0;
  qx::platform::TaskbarButton* m_taskbarList = nullptr;
  std::unique_ptr<qx::http::PostCmdCreator> pvt_commandCreator;
  // Activities by name; each runner joins its thread before its activity goes.
  std::map<qx::String, std::unique_ptr<ActivityRunner>> m_activities;
  std::unique_ptr<Action> m_cleanupAction;
  ClientProcessObserver m_clientObserver;
  // Notices that the computer slept while the window was open.
  SleepWatchdog m_sleepWatchdog;
};

// An absolute http or https address (the scheme in any case): the only
// addresses the page may have opened outside.
bool IsWebAddress(const std::wstring& text);
// The file URI of a page's local link: its path variables expanded ("%NAME%"),
// "\" read as "/". Empty when it does not expand or does not lie inside the game
// folder (WORKING_DIR) once ".." and links are resolved.
qx::String LocalFileUri(const wchar_t* text);
// A language the launcher offers (the options dialog may choose it).
bool IsLauncherLanguage(const qx::String& code);

// The watch on an updater module's window: when its page sends the exit
// command, the main window's failed look ends. UI thread only.
void InstallUpdaterWindowHook(QXFrameWnd* window);
void RemoveUpdaterWindowHook(QXFrameWnd* window);
bool IsUpdaterWindowHooked(QXFrameWnd* window);
