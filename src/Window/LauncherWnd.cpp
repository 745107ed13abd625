/*
 * Builds the window and turns registered messages, raw input and system commands into calls on the
 * parts it owns. Construction registers the message handlers, creates the window, then hands the
 * command creator to the view. A posted message carries a number, a text block or an owned pointer
 * in w and l, which the lambda registered for it unpacks. Dragging uses the mouse capture as its
 * state between BeginDrag and the button's release. OnDestroy and the destructor both release the
 * updater windows and withdraw the window from WindowMetrics.
 */
#include "Window/LauncherWnd.h"

#include <memory>
#include <utility>

#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Base/ExitCode.h"
#include "Base/qxLog.h"
#include "Window/LauncherHtmlView.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/LauncherWndServices.h"
#include "Window/PostFunctions.h"
#include "Window/OutsideLinks.h"
#include "Window/PageVocabulary.h"
#include "Window/RegisteredMessages.h"
#include "Window/TextBlock.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::platform::InputEvent;

// The handlers and the command creator are in place before the first Navigate, so a command from
// the start page finds them. Without a view nothing is loaded.
QXLauncherWnd::QXLauncherWnd(const wchar_t* startUrl) : qxHtmlWnd(false) {
  pvt_Init(false);
  if (GetView()) {
    GetView()->Navigate(L"about:blank");
    GetView()->Navigate(startUrl);
  }
}

QXLauncherWnd::QXLauncherWnd(bool noView) : qxHtmlWnd(noView) { pvt_Init(noView); }

void QXLauncherWnd::pvt_OnSlept() {
  LauncherWndServices::Current().CountStatistics(event::ComputerSlept{});
}

// Handlers are registered before CreateWnd, so messages that arrive during creation are already
// answered. With noView no command creator is set and the window does not become the current
// WindowMetrics.
void QXLauncherWnd::pvt_Init(bool noView) {
  pvt_RegisterUpdaterHandlers();
  pvt_RegisterCommandHandlers();
  pvt_RegisterPageHandlers();
  pvt_RegisterOptionHandlers();
  pvt_RegisterWindowHandlers();
  CreateWnd(nullptr);
  if (noView) return;
  SetCommandCreator(std::make_unique<LauncherPostCmdCreator>());
  WindowMetrics::SetCurrent(this);
}

QXLauncherWnd::~QXLauncherWnd() {
  // Normally stopped by the close already; never leave a thread on a window that is going.
  m_play.StopWatching();
  m_update.ReleaseCleanupAction();
  StopActivities();
  // An updater window must not outlive its owner.
  m_updaters.Release();
  // Another window may have made itself current since; only this one's own entry is cleared.
  if (WindowMetrics::Current() == this) WindowMetrics::SetCurrent(nullptr);
}

void QXLauncherWnd::SetCommandCreator(std::unique_ptr<qx::http::PostCmdCreator> creator) {
  pvt_commandCreator = std::move(creator);
  if (GetView()) GetView()->SetCommandCreator(pvt_commandCreator.get());
}

// State from an earlier window is cleared before Create, so handlers that run during creation
// start from defaults. The progress and the icon come after it, once the window exists; on failure
// both are skipped.
bool QXLauncherWnd::CreateWnd(QXFrameWnd* parent) {
  m_taskbar.Reset();
  m_updaters.Reset();
  m_page.Reset();
  m_dragX = m_dragY = 0;
  m_updateStopReason = UPDATE_STOP_REASON_NONE;
  if (!Create(parent)) return false;
  m_taskbar.ClearProgress();
  SetApplicationIcon(APPLICATION_ICON_NORMAL);
  return true;
}

std::unique_ptr<qxHtmlView> QXLauncherWnd::CreateView() { return std::make_unique<LauncherHtmlView>(*this); }

void QXLauncherWnd::pvt_On(std::uint32_t message, std::function<void(std::uintptr_t, std::intptr_t)> action) {
  SetHandler(message, [action = std::move(action)](std::uintptr_t w, std::intptr_t l) {
    action(w, l);
    return std::intptr_t{0};
  });
}

void QXLauncherWnd::pvt_RegisterUpdaterHandlers() {
  pvt_On(WM_USER_UPDATER_CREATE_WND, [this](std::uintptr_t w, std::intptr_t l) { m_updaters.Create(w, l, false); });
  pvt_On(WM_USER_UPDATER_CREATE_WND2, [this](std::uintptr_t w, std::intptr_t l) { m_updaters.Create(w, l, true); });
  pvt_On(WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED, [this](std::uintptr_t, std::intptr_t) { ApplyWindowScaling(); });
  pvt_On(WM_USER_UPDATER_DESTROY_WND, [this](std::uintptr_t, std::intptr_t) { m_updaters.Destroy(); });
  pvt_On(WM_USER_UPDATER_OVERRIDE_STATE,
         [this](std::uintptr_t w, std::intptr_t) { m_taskbar.SetFailedOverride(w != 0); });
}

// Here w may carry ownership: OnPostCmd frees its command, pvt_OnRedirect its string, and a
// TextBlockHolder its block at the end of the lambda. Texts from a block must therefore not be
// kept past the call.
void QXLauncherWnd::pvt_RegisterCommandHandlers() {
  pvt_On(WM_USER_ON_POST_CMD,
         [this](std::uintptr_t w, std::intptr_t) { OnPostCmd(reinterpret_cast<qx::http::PostCmd*>(w)); });
  pvt_On(QX_ON_SET_DYNCONT_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    OnSetDynCont(block.Text(0));
  });
  pvt_On(QX_ON_CLOSE_LAUNCHER,
         [this](std::uintptr_t w, std::intptr_t) { OnCloseLauncher(static_cast<std::uint32_t>(w)); });
  pvt_On(QX_ON_CLIENT_PROCESS_TERMINATED, [this](std::uintptr_t, std::intptr_t) { OnClientProcessTerminated(); });
  pvt_On(QX_ON_RESTART_LAUNCHER_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    // The version travels in a block, freed once the restart has read it.
    const TextBlockHolder block(w);
    LauncherWndServices::Current().RestartLauncher(*this, l != 0, w != 0 ? block.Text(0) : nullptr);
  });
  pvt_On(WM_USER_ON_REDIRECT,
         [this](std::uintptr_t w, std::intptr_t) { pvt_OnRedirect(reinterpret_cast<String*>(w)); });
}

void QXLauncherWnd::pvt_RegisterPageHandlers() {
  pvt_On(QX_ON_SHOW_RESTARTMSG, [this](std::uintptr_t, std::intptr_t) { ShowRestartMsg(); });
  pvt_On(QX_ON_CLOSE_RESTARTMSG, [this](std::uintptr_t, std::intptr_t) { CloseRestartMsg(); });
  pvt_On(QX_ON_SHOW_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    ShowMessageBox(block.Text(0), block.Text(1), static_cast<std::uint32_t>(l));
  });
  // The sender fills the block in this order: title, text, id; the box type travels in l. The id
  // is what a later QX_ON_HIDE_TRACKABLE_MESSAGEBOX names.
  pvt_On(QX_ON_SHOW_TRACKABLE_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    ShowTrackableMessageBox(block.Text(0), block.Text(1), static_cast<std::uint32_t>(l), block.Text(2));
  });
  pvt_On(QX_ON_HIDE_TRACKABLE_MESSAGEBOX, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    HideTrackableMessageBox(block.Text(0));
  });
  pvt_On(QX_ON_SET_DYNCONT_HTML_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetDynamicContent(block.Text(0));
  });
  pvt_On(QX_ON_SET_CAROUSEL_EVT, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetCarousel(block.Text(0));
  });
  pvt_On(QX_ON_SET_STATUS_MSG_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    SetStatusMsg(block.Text(0), static_cast<std::uint32_t>(l));
  });
  pvt_On(QX_ON_SET_PROGRESSBAR_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    const TextBlockHolder block(w);
    SetProgress(static_cast<std::int32_t>(l), block.Text(0), block.Text(1));
  });
  pvt_On(QX_ON_SET_PROGRESSBUTTON_EVT, [this](std::uintptr_t w, std::intptr_t l) {
    SetProgressButton(static_cast<std::uint32_t>(w), l != 0);
  });
  pvt_On(QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT,
         [this](std::uintptr_t w, std::intptr_t) { SetLaunchButtonEnabled(w != 0); });
  pvt_On(QX_ON_CLOSE_CLIENT_ALERT, [this](std::uintptr_t, std::intptr_t) { CloseClientAlertPermanently(); });
  pvt_On(QX_ON_UPDATE_CONTENT_LIST_EVT, [this](std::uintptr_t, std::intptr_t) { UpdateContentList(); });
  // The message carries no state: it is worked out when the message is handled, so a late one
  // still shows the current situation.
  pvt_On(QX_ON_UPDATE_DISPLAY_RECOVERY_STATE, [this](std::uintptr_t, std::intptr_t) { SetDisplayRecovery(); });
}

// The values travel in w as unsigned words and the signed ones are cast back to 32 bits: a limit
// of -1 posted as 0xFFFFFFFFFFFFFFFF arrives as -1 again. These handlers only pass the value to
// the page; storing options is ChangeOptions' work.
void QXLauncherWnd::pvt_RegisterOptionHandlers() {
  pvt_On(QX_ON_SET_OPT_DISPLAY_SEEDING_MODE,
         [this](std::uintptr_t w, std::intptr_t) { SetOptionsDisplaySeedingMode(static_cast<std::uint32_t>(w)); });
  pvt_On(QX_ON_SET_OPT_SEEDING_MODE,
         [this](std::uintptr_t w, std::intptr_t) { SetOptionsSeedingMode(static_cast<std::uint32_t>(w)); });
  pvt_On(QX_ON_SET_OPT_AUTOUPDATE_TYPE,
         [this](std::uintptr_t w, std::intptr_t) { SetOptionsAutoUpdateType(static_cast<std::uint32_t>(w)); });
  pvt_On(QX_ON_SET_OPT_TORRENT_PORT,
         [this](std::uintptr_t w, std::intptr_t) { SetOptionsTorrentPort(static_cast<std::int32_t>(w)); });
  pvt_On(QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT,
         [this](std::uintptr_t w, std::intptr_t) { SetOptionsDownloadingSpeedLimit(static_cast<std::int32_t>(w)); });
  pvt_On(QX_WM_SET_OPT_WINDOWN_SCALING,
         [this](std::uintptr_t w, std::intptr_t) { SetWindowScaling(static_cast<std::int32_t>(w)); });
  pvt_On(QX_ON_SET_UPDATE_URL, [this](std::uintptr_t w, std::intptr_t) {
    const TextBlockHolder block(w);
    SetUpdateURL(block.Text(0));
  });
  pvt_On(QX_ON_SET_LAUNCH_COUNT,
         [this](std::uintptr_t w, std::intptr_t) { SetLaunchCount(static_cast<std::int32_t>(w)); });
}

void QXLauncherWnd::pvt_RegisterWindowHandlers() {
  pvt_On(QX_ON_SET_APPLICATION_ICON,
         [this](std::uintptr_t w, std::intptr_t) { SetApplicationIcon(static_cast<std::uint32_t>(w)); });
  pvt_On(QX_ON_MODIFY_SHUTDOWN_TIMER, [this](std::uintptr_t w, std::intptr_t) {
    LauncherWndServices::Current().ModifyShutdownTimer(*this, static_cast<std::uint32_t>(w));
  });
  pvt_On(QX_ON_SHUTDOWN_TIMER_EXPIRED,
         [this](std::uintptr_t w, std::intptr_t) { LauncherWndServices::Current().OnShutdownTimerExpired(*this, w != 0); });
  pvt_On(QX_ON_RESTART_RETRY_TIMER, [this](std::uintptr_t, std::intptr_t) { LauncherWndServices::Current().StartRetryTimer(*this); });
  pvt_On(QX_ON_RETRY_TIMER_EXPIRED, [this](std::uintptr_t, std::intptr_t) { LauncherWndServices::Current().OnRetryTimerExpired(*this); });
  pvt_On(WM_TASKBAR_BUTTON_CREATED, [this](std::uintptr_t, std::intptr_t) { m_taskbar.OnTaskbarButtonCreated(); });
}

// Lists come before the choice made in them: the languages before SelectLang, the speed limits
// before the chosen limit. Without an update URL the page's field is left as it is.
void QXLauncherWnd::FillPage(const UpdateCommands::PageSettings& settings) {
  m_page.InitLangs(settings.langs);
  m_page.SelectLang(settings.lang.c_str());
  m_page.InitLaunchTypes(settings.launchTypes.c_str());
  if (settings.hasUpdateUrl) m_page.SetUpdateURL(settings.updateUrl.c_str());
  m_page.SetLaunchCount(settings.launchCount);
  m_page.SetOptionsDisplaySeedingMode(settings.displaySeedingMode);
  m_page.SetOptionsSeedingMode(settings.seedingMode);
  m_page.SetOptionsTorrentPort(settings.torrentPort);
  m_page.InitSpeedLimits();
  m_page.SetOptionsDownloadingSpeedLimit(settings.speedLimit);
  m_page.SetOptionsAutoUpdateType(settings.autoUpdateType);
  InitWindowScalingOptions();
  SetDisplayRecovery();
  m_page.InitAutoUpdateControl();
}

// IsUpdateRunning is also false for a suspended update, so the stop reason is checked as well.
// With no update running, UPDATE_STOP_REASON_NONE gives true, while PAUSED and CLIENT_STARTED give
// false.
void QXLauncherWnd::SetDisplayRecovery() {
  m_page.SetDisplayRecovery(!IsUpdateRunning() && m_updateStopReason != UPDATE_STOP_REASON_PAUSED &&
                            m_updateStopReason != UPDATE_STOP_REASON_CLIENT_STARTED);
}

// The frame takes the document's size before it is centred, since the centre depends on the size,
// and Show comes only after the zoom is applied.
void QXLauncherWnd::OnDocumentComplete() {
  SetWindowSize(GetDocumentWidth(), GetDocumentHeight());
  if (IsWindow()) GetFrame()->SetTitle(LocalizedText(L"ALTV_APP_TASKBAR_TITLE"));
  CenterWindow();
  ApplyWindowScaling();
  if (!IsWindow()) return;
  if (LauncherWndServices::Current().GetLauncherMode() == LAUNCHER_MODE_BACKGROUND) {
    // Never brought to the front in the background run.
    GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Minimized);
    return;
  }
  GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
  SetFocus();
}

void QXLauncherWnd::OnDisplayChange() { InitWindowScalingOptions(); }

// The stored point is the grab position inside the window, which pvt_OnMouseMove subtracts. The
// capture keeps the moves coming when the pointer leaves the window and marks the drag as under
// way.
void QXLauncherWnd::BeginDrag() {
  if (!IsWindow()) return;
  const qx::platform::Point cursor = GetFrame()->GetCursorPos();
  m_dragX = cursor.x;
  m_dragY = cursor.y;
  GetFrame()->CaptureMouse();
}

// Grabbed at (30, 10) inside the window, with the pointer now at screen (530, 210), the window
// goes to (500, 200). Without the capture no drag is under way and the move is ignored.
void QXLauncherWnd::pvt_OnMouseMove(std::int32_t screenX, std::int32_t screenY) {
  if (!IsWindow() || !GetFrame()->HasMouseCapture()) return;
  // Window left + client x - drag x, with the window's left taken from the
  // pointer's screen position so that a move still under way does not count twice.
  MoveWindow(screenX - m_dragX, screenY - m_dragY);
  m_updaters.FollowMainWindow();
}

bool QXLauncherWnd::PreTranslateInput(const InputEvent& event) {
  const bool captured = IsWindow() && GetFrame()->HasMouseCapture();
  // Plain mouse moves do not count as user input, so a pointer merely passing over does not touch
  // the shutdown timer; moves during a drag, clicks and keys do.
  const bool userInput = event.kind != InputEvent::Kind::MouseMove || captured;
  if (userInput) PostMessage(QX_ON_MODIFY_SHUTDOWN_TIMER, 1);

  // Ctrl+L logs the update's state text and swallows the key; without an update activity the key
  // goes on as usual.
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
      // Buttons 1 and 3 end a drag; the release of any other leaves the capture, and so the drag,
      // in place.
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
      // Closing from the system menu takes the same path as the page's exit command, with an empty
      // command whose missing fields count as empty text; the base class does not get the close.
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
  m_updaters.OnMainWindowSized(minimized);
}

// Takes ownership of url at once, so the string is freed on each path, dropped addresses included;
// null is ignored.
void QXLauncherWnd::pvt_OnRedirect(String* url) {
  std::unique_ptr<String> owned(url);
  // Only web addresses are handed on; anything else (file:, javascript:, ...) is dropped.
  if (owned && IsWebAddress(*owned)) OpenOutside(*owned);
}

// The frame can go before the object does, so these releases are made here as well as in the
// destructor; Release therefore has to bear a second call.
void QXLauncherWnd::OnDestroy() {
  m_updaters.Release();
  if (WindowMetrics::Current() == this) WindowMetrics::SetCurrent(nullptr);
  qxHtmlWnd::OnDestroy();
}
