/*
 * Answers the main window's requests by passing them to the process-wide objects: the application,
 * the run's statistics, the torrent session and the preferences. The state kept here is mainly two
 * timers, idle shutdown and retry, each held as a handle in which 0 means none. Their callbacks
 * only post a message, and the expiry comes back later through the matching method on the window's
 * side. By then the situation may have changed, so the stop reason is checked again before
 * anything is closed or restarted. The idle shutdown has two phases, a configured wait and a short
 * final one with a message.
 */
#include "App/LauncherAppServices.h"

#include <algorithm>

#include "Actions/Run/TargetIntegrityOption.h"
#include "Activities/ActivityUpdate.h"
#include "Activities/UpdateStatistics.h"
#include "App/Launcher.h"
#include "App/LauncherSeams.h"
#include "App/LauncherTakeOver.h"
#include "App/LauncherWaits.h"
#include "App/ProcessObjects.h"
#include "App/TimerQueue.h"
#include "App/TorrentSession.h"
#include "App/TrayCompanion.h"
#include "Base/ExitCode.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Window/MainWindowControl.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"
#include "Window/UpdateFlow.h"

namespace {

// The retry periods grow with the retries up to e^8 seconds.
constexpr std::int64_t kMaxRetryExponent = 8;

// Asked for anew at each use instead of being kept, because the application can replace its queue
// and drops it at shut-down. Callers must test for null.
TimerQueue* Timers() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  return app != nullptr ? app->GetTimerQueue() : nullptr;
}

}  // namespace

void LauncherAppServices::SetDownloadRateLimit(std::int32_t limit) {
  qx::app::TorrentSession().SetDownloadRateLimit(limit);
}

void LauncherAppServices::SetExitCode(std::uint32_t word) {
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->SetExitCode(word);
}

std::int32_t LauncherAppServices::GetLauncherMode() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  // Without an application object the run counts as a normal one.
  return app ? app->GetMode() : LAUNCHER_MODE_NORMAL;
}

qx::String LauncherAppServices::GetInstallationId() { return qx::app::RunStatistics().InstallationId(); }

UpdateStatistics* LauncherAppServices::Statistics() { return &qx::app::RunStatistics(); }

std::unique_ptr<Activity> LauncherAppServices::CreateUpdateActivity() {
  return std::make_unique<ActivityUpdate>(qx::app::RunStatistics(), qx::app::WindowPage(), qx::app::WindowControl(),
                                          qx::app::KeptUpdateFiles(), qx::app::TorrentSession(),
                                          qx::utils::LauncherInfoSingle::Ref(), qx::utils::PathVariables::Instance(),
                                          qx::String(), qx::app::Waits().fetch);
}

PageState& LauncherAppServices::DynamicContentPage() { return qx::app::WindowPage(); }

void LauncherAppServices::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  const PreferencesWriter writer(qx::utils::LauncherInfoSingle::Ref(),
                                 qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
  // The leading :: picks the free function of the same name; without it the name would resolve to
  // this member. Only a request that was really added is counted in the statistics, so removing
  // one or failing to add one leaves the count alone.
  const bool added = ::SetTargetIntegrityOption(writer, part, add, save);
  if (!added) return;
  qx::app::RunStatistics().Count(LauncherEvent{event::IntegrityRequestAdded{}});
}

bool LauncherAppServices::StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure) {
  TimerQueue* timers = Timers();
  // On false the procedure is dropped and will not run, so the caller has to deal with that
  // itself. The timer's handle is not handed out on success either: a one-shot timer cannot be
  // cancelled through this class.
  if (timers == nullptr) return false;
  timers->CreateTimer(delayMs, std::move(procedure));
  return true;
}

bool LauncherAppServices::pvt_IsIdleShutdownAllowed(const MainWindowControl& window) {
  return IsIdleShutdownAllowed(window.GetUpdateStopReason(), GetLauncherMode());
}

void LauncherAppServices::pvt_StartShutdownTimer(MainWindowControl& window, bool restartOnly, bool finalPhase) {
  if (restartOnly && pvt_idleTimer == 0) return;
  // The old timer goes before the permission is checked. When an idle shutdown is no longer
  // allowed, the call thus ends with no timer running and the message closed, rather than with the
  // old timer still counting.
  pvt_StopShutdownTimer(window, restartOnly);
  if (!pvt_IsIdleShutdownAllowed(window)) return;
  std::int32_t period = qx::app::Waits().finalShutdownSeconds;
  if (!finalPhase) {
    // The locked preferences are held for this block only, not while the window shows its message
    // or the timer is made.
    auto info = qx::utils::LauncherInfoSingle::GetLocked();
    period = GetLauncherMode() == LAUNCHER_MODE_BACKGROUND ? info->GetAutoClosePeriodBg() : info->GetAutoClosePeriod();
  }
  if (!restartOnly) {
    Log(LOG_INFO, qx::String::Format(L"Start waiting for Idle shutdown period: at least %d sec...", period));
  }
  if (finalPhase) window.ShowShutdownMsg();
  TimerQueue* timers = Timers();
  if (timers == nullptr) return;
  // The period is in seconds and the queue counts milliseconds: 60 becomes 60000. The callback
  // captures the phase by value and no window, so it does not depend on the window still being
  // there when it fires.
  pvt_idleTimer = timers->CreateTimer(static_cast<std::uint32_t>(period) * 1000u,
                                      [finalPhase] { PostShutdownTimerExpired(finalPhase); });
}

void LauncherAppServices::pvt_StopShutdownTimer(MainWindowControl& window, bool quiet) {
  // Makes repeated stops harmless, and the window is asked to close its message only when a timer
  // was running.
  if (pvt_idleTimer == 0) return;
  if (!quiet) Log(LOG_INFO, L"Stop waiting for Idle shutdown period");
  if (TimerQueue* timers = Timers()) timers->DeleteTimer(pvt_idleTimer);
  pvt_idleTimer = 0;
  window.CloseShutdownMsg();
}

void LauncherAppServices::StopShutdownTimer(MainWindowControl& window) { pvt_StopShutdownTimer(window, false); }

// Command 0 stops the timer, 1 starts the wait over only if one is running, 2 starts one only if
// none is running, and 3 starts a fresh one in either case. Command 1 during the final phase goes
// back to the configured period and takes the message away. Other values are ignored.
void LauncherAppServices::ModifyShutdownTimer(MainWindowControl& window, std::uint32_t command) {
  switch (command) {
    case 0:
      pvt_StopShutdownTimer(window, false);
      break;
    case 1:
      pvt_StartShutdownTimer(window, true, false);
      break;
    case 2:
      if (pvt_idleTimer != 0) break;
      [[fallthrough]];
    case 3:
      pvt_StartShutdownTimer(window, false, false);
      break;
    default:
      break;
  }
}

void LauncherAppServices::OnShutdownTimerExpired(MainWindowControl& window, bool finalPhase) {
  // An expiry that was on its way while the restart worked (proving the new launcher
  // takes a moment) would end the run as idle instead of as the restart it is.
  if (pvt_restarted) return;
  if (!finalPhase) {
    // The fired timer's handle is still set here, which is what lets a restart-only call go on to
    // the final phase. If the timer was stopped while this expiry was on its way, the handle is 0
    // and the late expiry does nothing.
    pvt_StartShutdownTimer(window, true, true);
    return;
  }
  // Clears the handle and closes the message first, so that a run that may not end after all goes
  // on without a stale shutdown message.
  pvt_StopShutdownTimer(window, true);
  Log(LOG_INFO, L"Idle shutdown period expired");
  if (!pvt_IsIdleShutdownAllowed(window)) return;
  // The word of an idle shutdown is the same whether the update succeeded or not; the
  // process status tells a run whose update shows as failed, or failed, or still runs, apart.
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) {
    app->SetUpdateFailed(pvt_restartFailed || window.GetCurrentIconId() == APPLICATION_ICON_FAILED ||
                         window.IsUpdateRunning() || window.HasUpdateFailed());
  }
  window.OnCloseLauncher(ExitCode(EXIT_REASON_IDLE_SHUTDOWN).Word());
}

void LauncherAppServices::StartRetryTimer(MainWindowControl& window) {
  // A retry has one timer at most: the earlier one is dropped even when the stop reason then
  // forbids a new one. In that case the counter below is not raised.
  pvt_StopRetryTimer(false);
  if (!IsRetryAllowed(window.GetUpdateStopReason())) return;
  std::int32_t counter;
  {
    auto info = qx::utils::LauncherInfoSingle::GetLocked();
    qx::utils::LauncherInfo::RetryInfo retry = info->GetRetryInfo();
    counter = ++retry.counter;
    info->SetRetryInfo(retry);
  }
  // The exponent is the raised counter plus 2, capped at 8: the first retry gives 3, the sixth
  // gives 8, and later ones stay at 8. Adding in 64 bits keeps a very large stored counter from
  // overflowing before the cap applies.
  const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(kMaxRetryExponent, std::int64_t{counter} + 2));
  const std::int64_t period = GetRetryPeriod(n);
  Log(LOG_INFO, qx::String::Format(L"Start waiting for retry %d period: %d sec...", counter, static_cast<int>(period)));
  if (TimerQueue* timers = Timers()) {
    pvt_retryTimer = timers->CreateTimer(static_cast<std::uint32_t>(period * 1000),
                                         [] { QXFrameWnd::PostToMainWindow(QX_ON_RETRY_TIMER_EXPIRED, 0, 0); });
  }
}

void LauncherAppServices::pvt_StopRetryTimer(bool quiet) {
  if (pvt_retryTimer == 0) return;
  if (!quiet) Log(LOG_INFO, L"Stop waiting for retry period");
  if (TimerQueue* timers = Timers()) timers->DeleteTimer(pvt_retryTimer);
  pvt_retryTimer = 0;
}

void LauncherAppServices::StopRetryTimer(MainWindowControl&) { pvt_StopRetryTimer(false); }

void LauncherAppServices::OnRetryTimerExpired(MainWindowControl& window) {
  Log(LOG_INFO, L"Retry period expired");
  // Clears the handle before the checks, so IsRetryTimerRunning answers false from here on. An
  // update may have started since the message was posted; then it is left alone.
  pvt_StopRetryTimer(true);
  if (window.IsUpdateRunning() || !IsRetryAllowed(window.GetUpdateStopReason())) return;
  window.ShutdownUpdate();
  window.RestartUpdate();
}

void LauncherAppServices::ReleaseClientMutex() {
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->ReleaseClientMutex();
}

bool LauncherAppServices::AcquireClientMutex() {
  QXLauncherApp* app = QXLauncherApp::GetApp();
  // False also when there is no application object, which a caller cannot tell from a mutex held
  // by another.
  return app != nullptr && app->AcquireClientMutex();
}

bool LauncherAppServices::TakeLauncherUpdateFailure() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  // A background run has no player to retry: it always runs its update.
  if (pvt_updateFailureTaken || app == nullptr || app->GetMode() != LAUNCHER_MODE_NORMAL) return false;
  // Set whether or not the option was given, so the answer can be true once at most. A call turned
  // away by the mode check above does not use it up.
  pvt_updateFailureTaken = true;
  return app->GetCommandLine().HasOption(kLauncherUpdateFailedSwitch);
}

bool LauncherAppServices::IsTrayCompanionAllowed() { return TrayCompanion::IsAllowed(nullptr); }

void LauncherAppServices::UpdateTrayStartupEntry() { ::UpdateTrayStartupEntry(); }

void LauncherAppServices::SendTrayCommand(const wchar_t* command) {
  TrayCompanion::SendCommand(command, GetLauncherMode(), L"");
}
