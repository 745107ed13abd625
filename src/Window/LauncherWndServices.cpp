/*
 * Gives the window and its helpers one replaceable object for what they need from the rest of the
 * launcher. Current hands out the installed object and creates one of this base class when there
 * is none; Install swaps in another. The preference methods read or change LauncherInfoSingle
 * under its lock, and play and options commands are passed back to the window that sent them.
 * Methods that need the application do nothing here or return a neutral answer, so callers must
 * cope with null, false and empty results.
 */
#include "Window/LauncherWndServices.h"

#include <atomic>
#include <mutex>

#include "Actions/Cleanup/ActionDeleteKillme.h"
#include "Actions/Run/Action.h"
#include "Actions/Run/PageState.h"
#include "Activities/Activity.h"
#include "Activities/ActivityDynamicContent.h"
#include "Activities/UpdateStatistics.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxWindowScaling.h"
#include "Firewall/OpenPorts.h"
#include "Window/InstallModeSlides.h"
#include "Window/LauncherWnd.h"

using qx::utils::LauncherInfoSingle;

std::optional<qx::String> LauncherWndServices::GetCustomerSupportLink(std::int32_t kind) {
  return LauncherInfoSingle::GetLocked()->GetCustomerSupportLink(kind);
}

std::int32_t LauncherWndServices::GetDisplayScaling() { return LauncherInfoSingle::GetLocked()->GetDisplayScaling(); }

std::int32_t LauncherWndServices::GetWindowScaling() { return LauncherInfoSingle::GetLocked()->GetWindowScaling(); }

void LauncherWndServices::SetWindowScaling(std::int32_t step) {
  // The step is clamped before the cast, so a number outside the known scales is not turned into
  // an enumeration value.
  LauncherInfoSingle::GetLocked()->SetWindowScaling(static_cast<WINDOW_SCALING>(qx::utils::ClampScale(step)));
}

std::int32_t LauncherWndServices::GetDisplayAutoUpdate() {
  return LauncherInfoSingle::GetLocked()->GetDisplayAutoUpdate();
}

qx::String LauncherWndServices::BuildContentList() {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().BuildContentList();
}

bool LauncherWndServices::IsIntegrityRecoveryShown() { return qx::utils::IsIntegrityRecoveryShown(); }

std::int32_t LauncherWndServices::GetLauncherMode() { return 0; }

qx::String LauncherWndServices::GetInstallationId() { return {}; }

UpdateStatistics* LauncherWndServices::Statistics() { return nullptr; }

// Goes through the virtual Statistics(), so a subclass that overrides only that method makes the
// counting work. With null the event is dropped.
void LauncherWndServices::CountStatistics(const LauncherEvent& event) {
  if (UpdateStatistics* statistics = Statistics()) statistics->Count(event);
}

qx::String LauncherWndServices::GetSlidesFolder() { return SlidesBaseFolder(InstallModeSlidesPath()); }

bool LauncherWndServices::IsTrayCompanionAllowed() { return false; }

std::unique_ptr<Activity> LauncherWndServices::CreateUpdateActivity() { return nullptr; }

void LauncherWndServices::SetDownloadRateLimit(std::int32_t) {}

// Null means that the address was refused, and the caller has nothing to start.
std::unique_ptr<Activity> LauncherWndServices::CreateDynamicContentActivity(const wchar_t* url) {
  const qx::String address(url);
  std::list<qx::String> services;
  {
    const auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    // The addresses are copied so that the lock can end with this block; the check and the log
    // line below then run without it.
    services.assign(prefs->GetPatchInfoUrls().begin(), prefs->GetPatchInfoUrls().end());
  }
  if (!ActivityDynamicContent::IsAllowedAddress(address, services)) {
    Log(LOG_WARNING, qx::String::Format(L"Dynamic content refused: \"%s\" is neither https nor the update service", address));
    return nullptr;
  }
  auto activity = std::make_unique<ActivityDynamicContent>(DynamicContentPage());
  activity->SetUrl(address.c_str());
  return activity;
}

PageState& LauncherWndServices::DynamicContentPage() {
  // One page shared by every caller. It lives until the program ends, so the reference handed out
  // does not go stale.
  static SilentPage silent;
  return silent;
}

std::unique_ptr<Action> LauncherWndServices::CreateCleanupAction() {
  const wchar_t* game = qx::utils::PathVariables::Instance().GetWorkingDirUnc();
  // A missing game folder becomes the empty text, because a String is not built from the null
  // pointer here.
  return std::make_unique<ActionDeleteKillme>(L"launcher", game != nullptr ? qx::String(game) : qx::String());
}

// The procedure is neither kept nor called; false tells the caller not to count on it.
bool LauncherWndServices::StartOneShotTimer(std::uint32_t, std::function<void()>) {
  Log(LOG_WARNING, L"No timer queue: the timer was not started");
  return false;
}

void LauncherWndServices::SetExitCode(std::uint32_t) {}

void LauncherWndServices::StopShutdownTimer(MainWindowControl&) {}

void LauncherWndServices::StopRetryTimer(MainWindowControl&) {}

void LauncherWndServices::ModifyShutdownTimer(MainWindowControl&, std::uint32_t) {}

void LauncherWndServices::OnShutdownTimerExpired(MainWindowControl&, bool) {}

void LauncherWndServices::StartRetryTimer(MainWindowControl&) {}

void LauncherWndServices::OnRetryTimerExpired(MainWindowControl&) {}

bool LauncherWndServices::IsRetryTimerRunning() { return false; }

void LauncherWndServices::OnPlay(QXLauncherWnd& window, const qx::http::PostCmd& command) {
  window.PlayClient(command);
}

void LauncherWndServices::OnChangeOptions(QXLauncherWnd& window, const PageOptions& options) {
  window.ChangeOptions(options);
}

void LauncherWndServices::ReleaseClientMutex() {}

// Always true, so PlayClient and OnClientProcessTerminated take the mutex as regained and log no
// warning.
bool LauncherWndServices::AcquireClientMutex() { return true; }

void LauncherWndServices::RestartLauncher(MainWindowControl&, bool, const wchar_t*) {
  Log(LOG_WARNING, L"This build cannot restart the launcher");
}

bool LauncherWndServices::TakeLauncherUpdateFailure() { return false; }

void LauncherWndServices::UpdateTrayStartupEntry() {}

void LauncherWndServices::SendTrayCommand(const wchar_t*) {}

void LauncherWndServices::LoadInstallMode() {
  // The compatibility check comes first; when it says no, the slides' path is not even looked up.
  if (!checkInstallModeCompatibility()) return;
  const qx::String path = InstallModeSlidesPath();
  bool isFolder = false;
  // The slides must be an existing file: a folder at that path is passed over, as is a path that
  // does not exist.
  if (qx::utils::SysPathExists(path.c_str(), &isFolder) && !isFolder) LoadInstallModeSlides(path.c_str());
}

// The leading :: picks the free function; without it the method would call itself without end.
bool LauncherWndServices::RunOpenPortsElevated() { return ::RunOpenPortsElevated(); }

void LauncherWndServices::SetTargetIntegrityOption(const qx::String&, bool, bool) {}

namespace {

// Function-local statics are made at first use, and safely when several threads come at once, so
// Current also works while other static objects are still being set up.
std::mutex& ServicesLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<LauncherWndServices>& Installed() {
  static std::unique_ptr<LauncherWndServices> services;
  return services;
}

}  // namespace

// The lock covers the lookup and the first creation, not the use of the result. The reference
// stays good only as long as the object does, so it should be fetched anew for each use and not
// kept across an Install.
LauncherWndServices& LauncherWndServices::Current() {
  std::lock_guard<std::mutex> lock(ServicesLock());
  std::unique_ptr<LauncherWndServices>& services = Installed();
  if (!services) services = std::make_unique<LauncherWndServices>();
  return *services;
}

std::unique_ptr<LauncherWndServices> LauncherWndServices::Install(std::unique_ptr<LauncherWndServices> services) {
  std::lock_guard<std::mutex> lock(ServicesLock());
  // Passing null to Install is allowed: the next Current then creates the base class again. The
  // replaced object goes to the caller, and references to it end when the caller drops it.
  std::unique_ptr<LauncherWndServices> previous = std::move(Installed());
  Installed() = std::move(services);
  return previous;
}
