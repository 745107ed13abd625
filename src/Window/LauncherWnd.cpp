#include "Window/LauncherWnd.h"

#include <memory>
#include <set>
#include <utility>

#include "Actions/Action.h"
#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Base/qxLog.h"
#include "Base/qxResources.h"
#include "Base/qxSystem.h"
#include "Config/qxWindowScaling.h"
#include "Window/LauncherHtmlView.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"
#include "Window/TextBlock.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::platform::InputEvent;
using qx::platform::TaskbarButton;

namespace {

constexpr std::int32_t kBackgroundMode = 3;
constexpr std::int32_t kScaleCount = 5;
LauncherWndServices& Services() { return LauncherWndServices::Current(); }

// The windows of updater modules that are watched for the page's exit command.
std::set<QXFrameWnd*>& HookedWindows() {
  static std::set<QXFrameWnd*> windows;
  return windows;
}

void UpdaterWindowHook(QXFrameWnd& window, const QXMessage& message) {
  if (message.message == WM_DESTROY) {
    RemoveUpdaterWindowHook(&window);
    return;
  }
  if (message.message == WM_USER_ON_POST_CMD && message.wParam != 0) {
    const auto* command = reinterpret_cast<const qx::http::PostCmd*>(message.wParam);
    if (command->index == PCMD_ON_EXIT) QXFrameWnd::PostToMainWindow(WM_USER_UPDATER_OVERRIDE_STATE, 0, 0);
  }
}

}  // namespace

void InstallUpdaterWindowHook(QXFrameWnd* window) {
  if (window == nullptr || IsUpdaterWindowHooked(window)) return;
  HookedWindows().insert(window);
  window->SetMessageHook(&UpdaterWindowHook);
}

void RemoveUpdaterWindowHook(QXFrameWnd* window) {
  if (HookedWindows().erase(window) != 0) window->SetMessageHook(nullptr);
}

bool IsUpdaterWindowHooked(QXFrameWnd* window) { return HookedWindows().count(window) != 0; }

QXLauncherWnd::QXLauncherWnd(const wchar_t* startUrl) : qxHtmlWnd(false) {
  pvt_Init(false);
  if (GetView()) {
    GetView()->Navigate(L"about:blank");
    GetView()->Navigate(startUrl);
  }
}

QXLauncherWnd::QXLauncherWnd(bool noView) : qxHtmlWnd(noView) { pvt_Init(noView); }

void QXLauncherWnd::pvt_Init(bool noView) {
  pvt_RegisterHandlers();
  CreateWnd(nullptr);
  if (noView) return;
  SetCommandCreator(std::make_unique<LauncherPostCmdCreator>());
  WindowMetrics::SetCurrent(this);
}

QXLauncherWnd::~QXLauncherWnd() {
  // Normally stopped by the close already; never leave a thread on a window that is going.
  m_clientObserver.Stop();
  m_cleanupAction.reset();
  StopActivities();
  // An updater window must not outlive its owner.
  pvt_ReleaseUpdaterWindow();
  if (WindowMetrics::Current() == this) WindowMetrics::SetCurrent(nullptr);
}

void QXLauncherWnd::SetCommandCreator(std::unique_ptr<qx::http::PostCmdCreator> creator) {
  pvt_commandCreator = std::move(creator);
  if (GetView()) GetView()->SetCommandCreator(pvt_commandCreator.get());
}

bool QXLauncherWnd::CreateWnd(QXFrameWnd* parent) {
  m_currentIconId = 0;
  m_updaterWnd = nullptr;
  m_dragX = m_dragY = 0;
  m_updateStopReason = UPDATE_STOP_REASON_NONE;
  m_wasMinimized = m_updaterParked = m_failedOverride = m_shutdownMsgShown = false;
  if (!Create(parent)) return false;
  if (m_taskbarList) m_taskbarList->SetProgressState(TaskbarButton::State::None);
  SetApplicationIcon(APPLICATION_ICON_NORMAL);
  return true;
}

std::unique_ptr<qxHtmlView> QXLauncherWnd::CreateView() { return std::make_unique<LauncherHtmlView>(*this); }

void QXLauncherWnd::pvt_RegisterHandlers() {
  const auto on = [this](std::uint32_t message, auto action) {
    SetHandler(message, [action](std::uintptr_t w, std::intptr_t l) {
      action(w, l);
      return std::intptr_t{0};
    });
  };
  on(WM_USER_UPDATER_CREATE_WND, [this](std::uintptr_t w, std::intptr_t l) { pvt_OnUpdaterCreateWnd(w, l, false); });
  on(WM_USER_UPDATER_CREATE_WND2, [this](std::uintptr_t w, std::intptr_t l) { pvt_OnUpdaterCreateWnd(w, l, true); });
  on(WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED, [this](std::uintptr_t, std::intptr_t) { ApplyWindowScaling(); });
  on(WM_USER_UPDATER_DESTROY_WND, [this](std::uintptr_t, std::intptr_t) { pvt_OnUpdaterDestroyWnd(); });
  on(WM_USER_UPDATER_OVERRIDE_STATE, [this](std::uintptr_t w, std::intptr_t) { pvt_OnUpdaterOverrideState(w != 0); });
  on(WM_USER_ON_POST_CMD,
     [this](std::uintptr_t w, std::intptr_t) { OnPostCmd(reinterpret_cast<qx::http::PostCmd*>(w)); });
  on(QX_ON_SHOW_RESTARTMSG, [this](std::uintptr_t, std::intptr_t) { ShowRestartMsg(); });
  on(QX_ON_CLOSE_RESTARTMSG, [this](std::uintptr_t, std::intptr_t) { CloseRestartMsg(); });
  on(QX_ON_SHOW_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    ShowMessageBox(block.Text(0), block.Text(1), static_cast<std::uint32_t>(l));
  });
  on(QX_ON_SHOW_TRACKABLE_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    ShowTrackableMessageBox(block.Text(0), block.Text(1), static_cast<std::uint32_t>(l), block.Text(2));
  });
  on(QX_ON_HIDE_TRACKABLE_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    HideTrackableMessageBox(block.Text(0));
  });
  on(QX_ON_SET_DYNCONT_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    OnSetDynCont(block.Text(0));
  });
  on(QX_ON_SET_DYNCONT_HTML_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetDynamicContent(block.Text(0));
  });
  on(QX_ON_SET_CAROUSEL_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetCarousel(block.Text(0));
  });
  on(QX_ON_SET_STATUS_MSG_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    SetStatusMsg(block.Text(0), static_cast<std::uint32_t>(l));
  });
  on(QX_ON_SET_PROGRESSBAR_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    SetProgress(static_cast<std::int32_t>(l), block.Text(0), block.Text(1));
  });
  on(QX_ON_SET_PROGRESSBUTTON_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    SetProgressButton(static_cast<std::uint32_t>(w), l != 0);
  });
  on(QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT, [this](std::uintptr_t w, std::intptr_t) { SetLaunchButtonEnabled(w != 0); });
  on(QX_ON_CLOSE_CLIENT_ALERT, [this](std::uintptr_t, std::intptr_t) { CloseClientAlertPermanently(); });
  on(QX_ON_UPDATE_CONTENT_LIST_EVT, [this](std::uintptr_t, std::intptr_t) { UpdateContentList(); });
  on(QX_ON_UPDATE_DISPLAY_RECOVERY_STATE, [this](std::uintptr_t, std::intptr_t) { SetDisplayRecovery(); });
  on(QX_ON_SET_OPT_DISPLAY_SEEDING_MODE,
     [this](std::uintptr_t w, std::intptr_t) { SetOptionsDisplaySeedingMode(static_cast<std::uint32_t>(w)); });
  on(QX_ON_SET_OPT_SEEDING_MODE,
     [this](std::uintptr_t w, std::intptr_t) { SetOptionsSeedingMode(static_cast<std::uint32_t>(w)); });
  on(QX_ON_SET_OPT_AUTOUPDATE_TYPE,
     [this](std::uintptr_t w, std::intptr_t) { SetOptionsAutoUpdateType(static_cast<std::uint32_t>(w)); });
  on(QX_ON_SET_OPT_TORRENT_PORT,
     [this](std::uintptr_t w, std::intptr_t) { SetOptionsTorrentPort(static_cast<std::int32_t>(w)); });
  on(QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT,
     [this](std::uintptr_t w, std::intptr_t) { SetOptionsDownloadingSpeedLimit(static_cast<std::int32_t>(w)); });
  on(QX_WM_SET_OPT_WINDOWN_SCALING,
     [this](std::uintptr_t w, std::intptr_t) { SetWindowScaling(static_cast<std::int32_t>(w)); });
  on(QX_ON_SET_UPDATE_URL, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetUpdateURL(block.Text(0));
  });
  on(QX_ON_SET_LAUNCH_COUNT, [this](std::uintptr_t w, std::intptr_t) { SetLaunchCount(static_cast<std::int32_t>(w)); });
  on(QX_ON_SET_APPLICATION_ICON,
     [this](std::uintptr_t w, std::intptr_t) { SetApplicationIcon(static_cast<std::uint32_t>(w)); });
  on(QX_ON_CLOSE_LAUNCHER, [this](std::uintptr_t w, std::intptr_t) { OnCloseLauncher(static_cast<std::uint32_t>(w)); });
  on(QX_ON_MODIFY_SHUTDOWN_TIMER, [this](std::uintptr_t w, std::intptr_t) {
    LauncherWndServices::Current().ModifyShutdownTimer(*this, static_cast<std::uint32_t>(w));
  });
  on(QX_ON_SHUTDOWN_TIMER_EXPIRED,
     [this](std::uintptr_t w, std::intptr_t) { LauncherWndServices::Current().OnShutdownTimerExpired(*this, w != 0); });
  on(QX_ON_CLIENT_PROCESS_TERMINATED, [this](std::uintptr_t, std::intptr_t) { OnClientProcessTerminated(); });
  on(QX_ON_RESTART_RETRY_TIMER,
     [this](std::uintptr_t, std::intptr_t) { LauncherWndServices::Current().StartRetryTimer(*this); });
  on(QX_ON_RETRY_TIMER_EXPIRED,
     [this](std::uintptr_t, std::intptr_t) { LauncherWndServices::Current().OnRetryTimerExpired(*this); });
  on(QX_ON_RESTART_LAUNCHER_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    // The version travels in a block, freed once the restart has read it.
    const TextBlockHolder block(w);
    LauncherWndServices::Current().RestartLauncher(*this, l != 0, w != 0 ? block.Text(0) : nullptr);
  });
  on(WM_TASKBAR_BUTTON_CREATED, [this](std::uintptr_t, std::intptr_t) { pvt_OnTaskbarButtonCreated(); });
  on(WM_USER_ON_REDIRECT, [this](std::uintptr_t w, std::intptr_t) { pvt_OnRedirect(reinterpret_cast<String*>(w)); });
}

bool QXLauncherWnd::pvt_CallPage(const wchar_t* name, const std::vector<String>& args) {
  return GetView() && GetView()->CallScript(name, args);
}

void QXLauncherWnd::SetStatusMsg(const wchar_t* text, std::uint32_t statusType) {
  pvt_CallPage(L"setStatusMsg", {String(text), StatusTypeName(statusType)});
  SetTaskbarProgressState(statusType);
}

void QXLauncherWnd::SetProgress(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) {
  pvt_CallPage(L"setProgress", {FormatDecimal(percent), String(stats), String(speed)});
  if (m_taskbarList) {
    m_taskbarList->SetProgressValue(static_cast<std::uint32_t>(percent), 100);
    m_taskbarList->SetTooltip(String(stats));
  }
}

void QXLauncherWnd::SetProgressButton(std::uint32_t buttonType, bool delayed) {
  UpdateContentList();
  pvt_CallPage(L"setProgressButton", {ProgressButtonName(buttonType), FlagText(delayed)});
}

void QXLauncherWnd::SetLaunchButtonEnabled(bool enabled) {
  UpdateContentList();
  pvt_CallPage(L"setLaunchButtonEnabled", {FlagText(enabled)});
}

void QXLauncherWnd::UpdateContentList() { pvt_CallPage(L"updateContentList", {Services().BuildContentList()}); }

void QXLauncherWnd::SetDisplayRecovery() {
  const bool shown = Services().IsIntegrityRecoveryShown();
  const bool enabled = !IsUpdateRunning() && m_updateStopReason != UPDATE_STOP_REASON_PAUSED &&
                       m_updateStopReason != UPDATE_STOP_REASON_CLIENT_STARTED;
  pvt_CallPage(L"setDisplayRecovery", {ShowHideName(shown ? 1 : 0), FlagText(enabled)});
}

void QXLauncherWnd::ShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType) {
  pvt_CallPage(L"ShowMessageBox", {String(title), String(text), FormatDecimal(static_cast<std::int32_t>(boxType))});
}

void QXLauncherWnd::ShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType,
                                            const wchar_t* id) {
  pvt_CallPage(L"ShowTrackableMessageBox",
               {String(title), String(text), FormatDecimal(static_cast<std::int32_t>(boxType)), String(id)});
}

void QXLauncherWnd::HideTrackableMessageBox(const wchar_t* id) { pvt_CallPage(L"HideTrackableMessageBox", {String(id)}); }

void QXLauncherWnd::ShowRestartMsg() { pvt_CallPage(L"ShowRestartMsg", {}); }

void QXLauncherWnd::CloseRestartMsg() { pvt_CallPage(L"CloseRestartMsg", {}); }

void QXLauncherWnd::ShowShutdownMsg() {
  pvt_CallPage(L"ShowShutdownMsg", {});
  m_shutdownMsgShown = true;
}

void QXLauncherWnd::CloseShutdownMsg() {
  if (!m_shutdownMsgShown) return;
  pvt_CallPage(L"CloseShutdownMsg", {});
  m_shutdownMsgShown = false;
}

void QXLauncherWnd::CloseClientAlertPermanently() { pvt_CallPage(L"CloseClientAlertPermanently", {}); }

void QXLauncherWnd::SetDynamicContent(const wchar_t* html) {
  pvt_CallPage(L"setDynamicContent", {String(html), Services().GetInstallationId()});
}

void QXLauncherWnd::SetCarousel(const wchar_t* html) {
  pvt_CallPage(L"setCarousel", {String(html), Services().GetSlidesFolder()});
}

void QXLauncherWnd::SetWindowScaling(std::int32_t scale) { pvt_CallPage(L"setWindowScaling", {FormatDecimal(scale)}); }

void QXLauncherWnd::SetOptionsDownloadingSpeedLimit(std::int32_t limit) {
  pvt_CallPage(L"setOptionsDownloadingSpeedLimit", {FormatDecimal(limit)});
}

void QXLauncherWnd::SetOptionsAutoUpdateType(std::uint32_t type) {
  pvt_CallPage(L"setOptionsAutoUpdateType", {AutoUpdateTypeName(type)});
}

void QXLauncherWnd::SetOptionsSeedingMode(std::uint32_t mode) {
  pvt_CallPage(L"setOptionsSeedingMode", {EnableDisableName(mode)});
}

void QXLauncherWnd::SetOptionsDisplaySeedingMode(std::uint32_t mode) {
  pvt_CallPage(L"setOptionsDisplaySeedingMode", {ShowHideName(mode)});
}

void QXLauncherWnd::SetOptionsTorrentPort(std::int32_t port) {
  pvt_CallPage(L"setOptionsTorrentPort", {FormatDecimal(port)});
}

void QXLauncherWnd::SetUpdateURL(const wchar_t* url) { pvt_CallPage(L"setUpdateURL", {String(url)}); }

void QXLauncherWnd::SetLaunchCount(std::int32_t count) { pvt_CallPage(L"setLaunchCount", {FormatDecimal(count)}); }

void QXLauncherWnd::InitLaunchTypes(const wchar_t* json) { pvt_CallPage(L"InitLaunchTypes", {String(json)}); }

void QXLauncherWnd::SelectLang(const wchar_t* code) { pvt_CallPage(L"SelectLang", {String(code)}); }

void QXLauncherWnd::InitLangs(const std::vector<String>& codes) {
  String joined;
  for (const String& code : codes) {
    if (!joined.empty()) joined += L",";
    joined += code;
  }
  pvt_CallPage(L"InitLangs", {joined});
}

void QXLauncherWnd::InitSpeedLimits() { pvt_CallPage(L"InitSpeedLimits", {BuildSpeedLimitList()}); }

String QXLauncherWnd::BuildSpeedLimitList() {
  static const String kEntry = L"%s=%d";
  static const String kSeparator = L",";
  static const std::int32_t kLimits[] = {131072, 262144, 524288, 1048576, 2097152, 3145728, 5242880, 10485760, 26214400};
  String list = String::Format(kEntry, LocalizedText(L"UPDATE_PROGRESS_SPEED_WITHOUT_LIMIT"), 0);
  for (const std::int32_t limit : kLimits) {
    const std::int32_t megabytes = limit / 1048576;
    const String label = megabytes != 0 ? String::Format(LocalizedText(L"UPDATE_PROGRESS_SPEED_INT_MBS"), megabytes)
                                        : String::Format(LocalizedText(L"UPDATE_PROGRESS_SPEED_INT_KBS"), limit / 1024);
    list += kSeparator;
    list += String::Format(kEntry, label, limit);
  }
  return list;
}

void QXLauncherWnd::InitWindowScalingOptions() {
  if (!ApplyWindowScaling()) return;
  pvt_CallPage(L"initWindowScalingOptions", {BuildZoomList()});
}

String QXLauncherWnd::BuildZoomList() const {
  String json = L"{\"zoomlist\":{";
  for (std::int32_t i = 1; i <= kScaleCount; ++i) {
    const bool enabled = i == 1 || qx::utils::FitsWorkArea(GetDocumentWidth(), GetDocumentHeight(), i);
    if (i > 1) json += L",";
    json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%s\"}", i, enabled ? L"true" : L"false",
                           qx::utils::FormatScalePercent(i));
  }
  json += L"}}";
  return json;
}

void QXLauncherWnd::SetAutoUpdateControl(std::uint32_t state, const wchar_t* tooltip) {
  pvt_CallPage(L"setAutoUpdateControl", {AutoUpdateControlName(state), String(tooltip)});
}

void QXLauncherWnd::InitAutoUpdateControl() {
  if (Services().GetDisplayAutoUpdate() == 0) {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_NONE, nullptr);
  } else if (Services().IsTrayCompanionAllowed()) {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_ENABLED, nullptr);
  } else {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_DISABLED, LocalizedText(L"AUTO_UPDATE_NOTALLOWED_WRONG_USER"));
  }
}

void QXLauncherWnd::SetOpenportsExecutionResult(bool ok, const wchar_t* message) {
  pvt_CallPage(L"setOpenportsExecutionResult", {FlagText(ok), String(message)});
}

std::string_view QXLauncherWnd::pvt_LoadIcon(std::uint32_t iconId) {
  const auto known = m_icons.find(iconId);
  if (known != m_icons.end()) return known->second;
  const auto image = qx::utils::FindResource(L"icon", String::Format(L"%u.png", iconId));
  const std::string_view bytes = image ? *image : std::string_view();
  m_icons.emplace(iconId, bytes);
  return bytes;
}

void QXLauncherWnd::SetApplicationIcon(std::uint32_t iconId) {
  if (iconId == 0) return;
  m_currentIconId = iconId;
  if (!IsWindow()) return;
  // The failed state shows as an overlay on the taskbar button where the shell
  // has one; without a taskbar button the window icon itself changes.
  const bool taskbarIcons = qx::utils::IsWin7OrLater() && m_taskbarList != nullptr;
  if (taskbarIcons && iconId == APPLICATION_ICON_FAILED) {
    GetFrame()->SetIcon(pvt_LoadIcon(APPLICATION_ICON_NORMAL));
    m_taskbarList->SetOverlayIcon(pvt_LoadIcon(APPLICATION_ICON_FAILED_OVERLAY));
    return;
  }
  GetFrame()->SetIcon(pvt_LoadIcon(iconId));
  if (taskbarIcons) m_taskbarList->SetOverlayIcon({});
}

void QXLauncherWnd::SetTaskbarProgressState(std::uint32_t statusType) {
  if (m_failedOverride || m_taskbarList == nullptr) return;
  TaskbarButton::State state;
  switch (statusType) {
    case STATUS_TYPE_DOWNLOADING:
    case STATUS_TYPE_UNPACKING:
    case STATUS_TYPE_INSTALLING:
    case STATUS_TYPE_WARNING:
      state = TaskbarButton::State::Normal;
      break;
    case STATUS_TYPE_ERROR:
      state = TaskbarButton::State::Error;
      break;
    case STATUS_TYPE_COMPLETED:
      state = TaskbarButton::State::None;
      break;
    default:
      state = TaskbarButton::State::Indeterminate;
  }
  m_taskbarList->SetProgressState(state);
}

void QXLauncherWnd::pvt_OnTaskbarButtonCreated() {
  if (!qx::utils::IsWin7OrLater() || !IsWindow()) return;
  m_taskbarList = GetFrame()->GetTaskbarButton();
  SetApplicationIcon(m_currentIconId);
}

bool QXLauncherWnd::ApplyWindowScaling() {
  LauncherWndServices& services = Services();
  bool result = true;
  const auto resetScale = [&services] {
    if (services.GetWindowScaling() != 1) services.SetWindowScaling(1);
  };
  if (services.GetDisplayScaling() != 1) {
    if (qx::utils::ValidScale(services.GetWindowScaling()) != 1) services.SetWindowScaling(1);
    result = false;
  }
  if (!qx::utils::FitsWorkArea(GetDocumentWidth(), GetDocumentHeight(), services.GetWindowScaling())) resetScale();
  if (!qx::utils::SetHtmlViewScaling(this, services.GetWindowScaling())) {
    resetScale();
    result = false;
  }
  if (m_updaterWnd) qx::utils::SetHtmlViewScaling(m_updaterWnd.get(), services.GetWindowScaling());
  PostSetOptWindowScaling(qx::utils::ValidScale(services.GetWindowScaling()));
  pvt_KeepWindowOnDesktop();
  return result;
}

void QXLauncherWnd::pvt_KeepWindowOnDesktop() {
  const qx::platform::Rect window = GetWindowRect();
  const qx::platform::Rect desktop = qx::platform::WindowSystem::Current().GetDesktopRect();
  if (window.height > desktop.height || window.width > desktop.width)
    MoveWindow(desktop.x + desktop.width - window.width, desktop.y);
}

MonitorSize QXLauncherWnd::GetLargestMonitorRect() const {
  MonitorSize best;
  std::int64_t bestArea = 0;
  for (const qx::platform::Rect& r : qx::platform::WindowSystem::Current().GetMonitorRects()) {
    const std::int64_t area = static_cast<std::int64_t>(r.width) * r.height;
    // A later monitor wins only when strictly larger: the first of equals decides.
    if (area > bestArea) {
      bestArea = area;
      best = MonitorSize{r.width, r.height};
    }
  }
  return best;
}

void QXLauncherWnd::OnDocumentComplete() {
  SetWindowSize(GetDocumentWidth(), GetDocumentHeight());
  if (IsWindow()) GetFrame()->SetTitle(LocalizedText(L"ALTV_APP_TASKBAR_TITLE"));
  CenterWindow();
  ApplyWindowScaling();
  if (!IsWindow()) return;
  if (Services().GetLauncherMode() == kBackgroundMode) {
    // Never brought to the front in the background run.
    GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Minimized);
    return;
  }
  GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
  SetFocus();
}

void QXLauncherWnd::OnDisplayChange() { InitWindowScalingOptions(); }

void QXLauncherWnd::BeginDrag() {
  if (!IsWindow()) return;
  const qx::platform::Point cursor = GetFrame()->GetCursorPos();
  m_dragX = cursor.x;
  m_dragY = cursor.y;
  GetFrame()->CaptureMouse();
}

void QXLauncherWnd::pvt_OnMouseMove(std::int32_t screenX, std::int32_t screenY) {
  if (!IsWindow() || !GetFrame()->HasMouseCapture()) return;
  // Window left + client x - drag x, with the window's left taken from the
  // pointer's screen position so that a move still under way does not count twice.
  MoveWindow(screenX - m_dragX, screenY - m_dragY);
  if (m_updaterWnd) m_updaterWnd->CenterWindow(this);
}

bool QXLauncherWnd::PreTranslateInput(const InputEvent& event) {
  const bool captured = IsWindow() && GetFrame()->HasMouseCapture();
  const bool userInput = event.kind != InputEvent::Kind::MouseMove || captured;
  if (userInput) PostMessage(QX_ON_MODIFY_SHUTDOWN_TIMER, 1);

  if (event.kind == InputEvent::Kind::KeyDown && event.control && event.key == 'L') {
    if (ActivityRunner* update = FindUpdateActivity()) {
      Log(LOG_INFO, update->Get().GetStateText());
      return true;
    }
  }
  switch (event.kind) {
    case InputEvent::Kind::MouseMove:
      pvt_OnMouseMove(event.screenX, event.screenY);
      break;
    case InputEvent::Kind::ButtonUp:
      if ((event.button == 1 || event.button == 3) && captured) GetFrame()->ReleaseMouse();
      break;
    default:
      break;
  }
  return qxHtmlWnd::PreTranslateInput(event);
}

bool QXLauncherWnd::PreTranslateMessage(const QXMessage& message) {
  if (message.message == USER_WM_SHOW_MESSAGEBOX) {
    PostMessage(WM_USER_UPDATER_OVERRIDE_STATE, 1);
    InstallUpdaterWindowHook(message.target);
  }
  return qxHtmlWnd::PreTranslateMessage(message);
}

void QXLauncherWnd::OnSysCommand(SysCommand command) {
  switch (command) {
    case SysCommand::Close:
      OnPostCmd_Exit(qx::http::PostCmd());
      break;
    case SysCommand::Minimize:
    case SysCommand::Restore:
      qxHtmlWnd::OnSysCommand(command);
      break;
    case SysCommand::Other:
      // Move, size, maximize and the rest do nothing to this window.
      break;
  }
}

void QXLauncherWnd::OnSizeChanged(bool minimized) {
  qxHtmlWnd::OnSizeChanged(minimized);
  if (minimized) {
    m_wasMinimized = true;
  } else if (m_wasMinimized) {
    m_wasMinimized = false;
    pvt_RestoreUpdaterWindow();
  }
}

void QXLauncherWnd::pvt_RestoreUpdaterWindow() {
  if (!m_updaterWnd || !m_updaterParked) return;
  m_updaterParked = false;
  if (!m_updaterWnd->IsWindow()) return;
  m_updaterWnd->GetFrame()->SetOwner(nullptr);
  qx::utils::SetHtmlViewScaling(m_updaterWnd.get(), Services().GetWindowScaling());
  m_updaterWnd->CenterWindow();
  m_updaterWnd->GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
  m_updaterWnd->SetFocus();
}

void QXLauncherWnd::pvt_OnUpdaterCreateWnd(std::uintptr_t windowClass, std::intptr_t result, bool asFrame) {
  const auto* type = reinterpret_cast<const qxHtmlWndClass*>(windowClass);
  if (type == nullptr || type->CreateObject == nullptr) return;
  // Owned here until it is created; a window that fails goes with its frame.
  std::unique_ptr<qxHtmlWnd> made(type->CreateObject());
  if (!made) return;
  const bool created = asFrame ? made->Create(this) && made->CreateWnd(this) : made->CreateWnd(this);
  if (!created) return;
  // The main window owns it from here on. One made before stays as it is, no longer
  // the updater window, until the main window goes.
  if (m_updaterWnd) pvt_formerUpdaterWnds.push_back(std::move(m_updaterWnd));
  m_updaterWnd = std::move(made);
  qxHtmlWnd* window = m_updaterWnd.get();
  if (result != 0) *reinterpret_cast<qxHtmlWnd**>(result) = window;
  if (!asFrame) return;
  if (Services().GetLauncherMode() == kBackgroundMode && IsWindow() && GetFrame()->IsMinimized()) {
    // Parked out of sight until the main window comes back.
    if (window->IsWindow()) window->GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Hidden);
    m_updaterParked = true;
  }
  EnableWindow(false);
}

void QXLauncherWnd::pvt_OnUpdaterDestroyWnd() {
  pvt_ReleaseUpdaterWindowLater();
  EnableWindow(true);
  SetFocus();
}

void QXLauncherWnd::pvt_OnUpdaterOverrideState(bool on) {
  if (!on) {
    SetApplicationIcon(APPLICATION_ICON_NORMAL);
    m_failedOverride = false;
    return;
  }
  if (m_failedOverride) return;
  SetTaskbarProgressState(STATUS_TYPE_ERROR);
  SetApplicationIcon(APPLICATION_ICON_FAILED);
  m_failedOverride = true;
}

void QXLauncherWnd::pvt_OnRedirect(String* url) {
  std::unique_ptr<String> owned(url);
  // Only web addresses are handed on; anything else (file:, javascript:, ...) is dropped.
  if (owned && IsWebAddress(*owned)) pvt_OpenOutside(*owned);
}

void QXLauncherWnd::pvt_OpenOutside(const String& uri) {
  if (!qx::platform::WindowSystem::Current().OpenUriOutside(uri))
    Log(LOG_WARNING, String::Format(L"Cannot open \"%s\"", uri.c_str()));
}

void QXLauncherWnd::pvt_ReleaseUpdaterWindowLater() {
  if (!m_updaterWnd) return;
  m_updaterWnd->DestroyWindow();
  // The updater module may have asked from inside a handler of its own window.
  ReleaseLater(std::move(m_updaterWnd));
}

void QXLauncherWnd::pvt_ReleaseUpdaterWindow() {
  // Its owner is going and the loop may not run again: they go now.
  if (m_updaterWnd) pvt_formerUpdaterWnds.push_back(std::move(m_updaterWnd));
  const std::vector<std::unique_ptr<qxHtmlWnd>> updaters = std::move(pvt_formerUpdaterWnds);
  for (const auto& updater : updaters) updater->DestroyWindow();
}

void QXLauncherWnd::OnDestroy() {
  pvt_ReleaseUpdaterWindow();
  if (WindowMetrics::Current() == this) WindowMetrics::SetCurrent(nullptr);
  qxHtmlWnd::OnDestroy();
}
