/*
 * Supplies the launcher window with default answers and keeps the one services object in use. Most
 * defaults are fixed values or do nothing; the window scaling is remembered. Current creates a
 * default object on first need, and Install swaps in another.
 */
#include "LauncherWndServices.h"

#include <atomic>
#include <mutex>

#include "Base/qxLog.h"
#include "LauncherWnd.h"

std::optional<qx::String> LauncherWndServices::GetCustomerSupportLink(std::int32_t) { return std::nullopt; }

std::int32_t LauncherWndServices::GetDisplayScaling() { return 1; }

std::int32_t LauncherWndServices::GetWindowScaling() { return pvt_windowScaling; }

void LauncherWndServices::SetWindowScaling(std::int32_t step) { pvt_windowScaling = step; }

std::int32_t LauncherWndServices::GetDisplayAutoUpdate() { return 1; }

qx::String LauncherWndServices::BuildContentList() { return qx::String(); }

bool LauncherWndServices::IsIntegrityRecoveryShown() { return false; }

std::int32_t LauncherWndServices::GetLauncherMode() { return 0; }

qx::String LauncherWndServices::GetInstallationId() { return L"unknown"; }

qx::String LauncherWndServices::GetSlidesFolder() { return qx::String(); }

bool LauncherWndServices::IsTrayCompanionAllowed() { return false; }

bool LauncherWndServices::IsUpdateRunning() { return false; }

std::optional<qx::String> LauncherWndServices::GetUpdateStateText() { return std::nullopt; }

// The callback is dropped without being run; false tells the caller not to wait for it.
bool LauncherWndServices::StartOneShotTimer(std::uint32_t, std::function<void()>) {
  Log(LOG_WARNING, L"No timer queue: the timer was not started");
  return false;
}

void LauncherWndServices::OnPostCmd(QXLauncherWnd&, const qx::http::PostCmd&) {}

// Posted rather than handled here, so the window closes later from its message loop.
void LauncherWndServices::OnExitCommand(QXLauncherWnd& window) { window.PostMessage(WM_CLOSE); }

void LauncherWndServices::OnCloseLauncher(QXLauncherWnd&, std::uint32_t) {}

void LauncherWndServices::OnSetDynCont(QXLauncherWnd&, const wchar_t*) {}

namespace {

std::mutex& ServicesLock() {
  // A function-local static is built on first use, so it is ready even for calls made during
  // static initialisation.
  static std::mutex lock;
  return lock;
}

std::unique_ptr<LauncherWndServices>& Installed() {
  static std::unique_ptr<LauncherWndServices> services;
  return services;
}

}  // namespace

// The lock covers only the lookup, not the use of the returned reference, which stays valid as
// long as that object lives.
LauncherWndServices& LauncherWndServices::Current() {
  std::lock_guard<std::mutex> lock(ServicesLock());
  std::unique_ptr<LauncherWndServices>& services = Installed();
  if (!services) services = std::make_unique<LauncherWndServices>();
  return *services;
}

// The caller receives the previous object, null if there was none, and destroying it ends
// references obtained from Current. Installing null makes the next Current create a default again.
std::unique_ptr<LauncherWndServices> LauncherWndServices::Install(std::unique_ptr<LauncherWndServices> services) {
  std::lock_guard<std::mutex> lock(ServicesLock());
  std::unique_ptr<LauncherWndServices> previous = std::move(Installed());
  Installed() = std::move(services);
  return previous;
}
