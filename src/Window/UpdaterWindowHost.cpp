#include "Window/UpdaterWindowHost.h"

#include <memory>
#include <set>
#include <utility>

#include "Base/ExitCode.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/LauncherWndServices.h"
#include "Window/RegisteredMessages.h"
#include "Window/qxHtmlWnd.h"
#include "Window/qxPostCmd.h"

namespace {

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

void UpdaterWindowHost::Reset() {
  m_updaterWnd = nullptr;
  m_wasMinimized = m_updaterParked = false;
}

void UpdaterWindowHost::Create(std::uintptr_t windowClass, std::intptr_t result, bool asFrame) {
  const auto* type = reinterpret_cast<const qxHtmlWndClass*>(windowClass);
  if (type == nullptr || type->CreateObject == nullptr) return;
  // Owned here until it is created; a window that fails goes with its frame.
  std::unique_ptr<qxHtmlWnd> made(type->CreateObject());
  if (!made) return;
  const bool created =
      asFrame ? made->Create(&m_mainWindow) && made->CreateWnd(&m_mainWindow) : made->CreateWnd(&m_mainWindow);
  if (!created) return;
  // The main window owns it from here on. One made before stays as it is, no longer
  // the updater window, until the main window goes.
  if (m_updaterWnd) m_formerUpdaterWnds.push_back(std::move(m_updaterWnd));
  m_updaterWnd = std::move(made);
  qxHtmlWnd* window = m_updaterWnd.get();
  if (result != 0) *reinterpret_cast<qxHtmlWnd**>(result) = window;
  if (!asFrame) return;
  if (LauncherWndServices::Current().GetLauncherMode() == LAUNCHER_MODE_BACKGROUND && m_mainWindow.IsWindow() &&
      m_mainWindow.GetFrame()->IsMinimized()) {
    // Parked out of sight until the main window comes back.
    if (window->IsWindow()) window->GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Hidden);
    m_updaterParked = true;
  }
  m_mainWindow.EnableWindow(false);
}

void UpdaterWindowHost::Destroy() {
  if (m_updaterWnd) {
    m_updaterWnd->DestroyWindow();
    m_mainWindow.ReleaseLater(std::move(m_updaterWnd));
  }
  m_mainWindow.EnableWindow(true);
  m_mainWindow.SetFocus();
}

void UpdaterWindowHost::OnMainWindowSized(bool minimized) {
  if (minimized) {
    m_wasMinimized = true;
  } else if (m_wasMinimized) {
    m_wasMinimized = false;
    pvt_Restore();
  }
}

void UpdaterWindowHost::pvt_Restore() {
  if (!m_updaterWnd || !m_updaterParked) return;
  m_updaterParked = false;
  if (!m_updaterWnd->IsWindow()) return;
  m_updaterWnd->GetFrame()->SetOwner(nullptr);
  qx::utils::SetHtmlViewScaling(m_updaterWnd.get(), LauncherWndServices::Current().GetWindowScaling());
  m_updaterWnd->CenterWindow();
  m_updaterWnd->GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
  m_updaterWnd->SetFocus();
}

void UpdaterWindowHost::FollowMainWindow() {
  if (m_updaterWnd) m_updaterWnd->CenterWindow(&m_mainWindow);
}

void UpdaterWindowHost::Release() {
  // Its owner is going and the loop may not run again: they go now.
  if (m_updaterWnd) m_formerUpdaterWnds.push_back(std::move(m_updaterWnd));
  const std::vector<std::unique_ptr<qxHtmlWnd>> updaters = std::move(m_formerUpdaterWnds);
  for (const auto& updater : updaters) updater->DestroyWindow();
}
