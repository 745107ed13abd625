#pragma once
// The launcher's one visible window: a borderless frame whose whole area is the
// page. It supplies what the page cannot do itself (moving by dragging, system
// commands, icons, the zoom, the updater modules' windows) and turns the posted
// registered messages into page calls on the UI thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "Base/qxString.h"
#include "Stats/SleepWatchdog.h"
#include "WindowMetrics.h"
#include "qxHtmlWnd.h"

namespace qx::http {
struct PostCmd;
class PostCmdCreator;
}  // namespace qx::http
namespace qx::platform {
class TaskbarButton;
}

class QXLauncherWnd : public qxHtmlWnd, public WindowMetrics {
 public:
  // Creates the window and loads "about:blank", then the start page.
  explicit QXLauncherWnd(const wchar_t* startUrl);
  // Creates the window without loading a page (the view is made unless noView).
  explicit QXLauncherWnd(bool noView);
  ~QXLauncherWnd() override;

  bool CreateWnd(QXFrameWnd* parent) override;

  // The object that recognises the page's commands; the window keeps it.
  void SetCommandCreator(std::unique_ptr<qx::http::PostCmdCreator> creator);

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
  qxHtmlWnd* GetUpdaterWnd() const { return m_updaterWnd; }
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
  void pvt_OnCloseLauncher(std::uint32_t exitCode);
  void pvt_OnPostCmd(qx::http::PostCmd* command);
  void pvt_OnUpdaterCreateWnd(std::uintptr_t windowClass, std::intptr_t result, bool asFrame);
  void pvt_OnUpdaterDestroyWnd();
  void pvt_OnUpdaterOverrideState(bool on);
  void pvt_OnTaskbarButtonCreated();

  qxHtmlWnd* m_updaterWnd = nullptr;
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
  // Notices that the computer slept while the window was open.
  SleepWatchdog m_sleepWatchdog;
};

// The watch on an updater module's window: when its page sends the exit
// command, the main window's failed look ends. UI thread only.
void InstallUpdaterWindowHook(QXFrameWnd* window);
void RemoveUpdaterWindowHook(QXFrameWnd* window);
bool IsUpdaterWindowHooked(QXFrameWnd* window);
