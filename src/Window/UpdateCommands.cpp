/*
 * Turns page commands into steps on the update activity: the handlers look it up through the host,
 * stop it through UpdateControl, halt the timers and post the resulting state to the page.
 * Continue, Retry and LaunchIntegrity all end in RestartUpdate, which saves the preferences before
 * it starts anything. Preferences are reached through LauncherInfoSingle::GetLocked, held for
 * single statements or short blocks.
 */
#include "Window/UpdateCommands.h"

#include <vector>

#include "Actions/Run/Action.h"
#include "Actions/Run/PageState.h"
#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Window/LauncherTimers.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"
#include "Window/UpdateControl.h"

using qx::String;
using qx::utils::LauncherInfo;
using qx::utils::LauncherInfoSingle;

namespace {

void ResetRetryRecord() { LauncherInfoSingle::GetLocked()->SetRetryInfo(LauncherInfo::RetryInfo{}); }

// A qx::SysException at the start is logged and becomes false, so callers have one failure path;
// other exceptions pass through.
bool StartActivity(ActivityRunner& activity) {
  try {
    return activity.Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot start %s: %s: %s", activity.Get().GetName(), error.GetName(), error.GetDetail()));
    return false;
  }
}

// Copies the values out under a single lock, so the page gets a consistent set and FillPage runs
// after the lock is released.
UpdateCommands::PageSettings ReadPageSettings() {
  auto info = LauncherInfoSingle::GetLocked();
  UpdateCommands::PageSettings settings;
  settings.langs.assign(info->GetSupportedLangs().begin(), info->GetSupportedLangs().end());
  settings.lang = info->GetLang();
  settings.launchTypes = info->GetLaunchTypesConfig().GetPageList();
  // Only the first address is handed over; with an empty list hasUpdateUrl stays false and
  // updateUrl empty.
  if (!info->GetPatchInfoUrls().empty()) {
    settings.hasUpdateUrl = true;
    settings.updateUrl = info->GetPatchInfoUrls().front();
  }
  settings.launchCount = info->GetLaunchCount();
  settings.displaySeedingMode = static_cast<std::uint32_t>(info->GetDisplaySeedingMode());
  settings.seedingMode = static_cast<std::uint32_t>(info->GetSeedingMode());
  settings.torrentPort = info->GetTorrentPort();
  settings.speedLimit = static_cast<std::int32_t>(info->GetDownloadingSpeedLimit());
  settings.autoUpdateType = static_cast<std::uint32_t>(info->GetAutoUpdate());
  return settings;
}

}  // namespace

UpdateCommands::UpdateCommands(Host& host, UpdateControl& update, LauncherTimers& timers, Shell& shell)
    : m_host(host), m_update(update), m_timers(timers), m_shell(shell) {}

// Defined here, where Action.h is included, because destroying m_cleanupAction needs the complete
// Action type that the header only declares.
UpdateCommands::~UpdateCommands() = default;

void UpdateCommands::ReleaseCleanupAction() { m_cleanupAction.reset(); }

// The clean-up starts only when an update activity was made and either started or was held back by
// an earlier launcher update failure. Without an activity, or when its start fails, no clean-up
// runs.
void UpdateCommands::LoadLauncher() {
  // The lock taken in the condition is released before LoadInstallMode is called.
  if (LauncherInfoSingle::GetLocked()->GetInstallModeEnabled()) m_shell.LoadInstallMode();
  m_host.FillPage(ReadPageSettings());

  // A second load replaces the update.
  m_host.DeleteUpdate();
  LauncherInfoSingle::GetLocked()->GetChainsConfig().ResetProcessing();
  m_host.UpdateContentList();

  ActivityRunner* update = m_host.AddUpdateActivity();
  // The previous launcher, started again after the new one failed at its start: the
  // player sees the failure and decides when to try again.
  if (update != nullptr && LauncherWndServices::Current().TakeLauncherUpdateFailure()) {
    PostLauncherUpdateFailed();
    pvt_StartCleanup();
    return;
  }
  if (update == nullptr || !StartActivity(*update)) return;
  pvt_StartCleanup();
}

// A new action replaces the one kept from an earlier load. It stays in m_cleanupAction after Run
// returns because its worker goes on; a failed start is only logged and does not affect the
// update.
void UpdateCommands::pvt_StartCleanup() {
  m_cleanupAction = m_shell.CreateCleanupAction();
  if (!m_cleanupAction) return;
  // One step starts its worker, which then runs to its end by itself.
  try {
    m_cleanupAction->Run();
  } catch (const qx::SysException& error) {
    Log(LOG_WARNING, String::Format(L"Cannot clean up the launcher's files: %s: %s", error.GetName(), error.GetDetail()));
  }
}

void UpdateCommands::Cancel() {
  ActivityRunner* update = m_host.FindUpdateActivity();
  // A suspended update counts as cancellable too; with nothing running or waiting the command
  // changes nothing and is not counted in the statistics.
  if (update == nullptr || (!update->IsRunning() && !update->IsSuspended())) return;
  // Recorded before the shutdown, so the reason is already in place while the update stops.
  // IsRetryAllowed and IsIdleShutdownAllowed both answer false for a paused update.
  m_update.SetUpdateStopReason(UPDATE_STOP_REASON_PAUSED);
  Log(LOG_INFO, L"User cancel the update process");
  LauncherWndServices::Current().CountStatistics(event::UpdateCancelled{});
  m_timers.StopShutdownTimer();
  m_timers.StopRetryTimer();
  m_update.ShutdownUpdate();
  PostSetProgressBar(0, nullptr, nullptr);
  PostSetApplicationIcon(APPLICATION_ICON_FAILED);
  PostSetStatusMsg(LocalizedText(L"UPDATE_STATE_CANCELED_BY_USER"), STATUS_TYPE_WARNING, 0);
  PostSetProgressButton(PROGRESS_BUTTON_CONTINUE, false);
  m_host.UpdateContentList();
}

// The button turns to cancel only if the update really started; the retry record and the content
// list are renewed either way.
void UpdateCommands::Continue() {
  if (RestartUpdate()) PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  ResetRetryRecord();
  m_host.UpdateContentList();
}

// The retry timer is not stopped here because RestartUpdate, reached through Continue, does it.
// The shutdown must come first, so that the activity is started from a stopped state.
void UpdateCommands::Retry() {
  m_timers.StopShutdownTimer();
  m_update.ShutdownUpdate();
  Continue();
}

bool UpdateCommands::RestartUpdate() {
  PostSetApplicationIcon(APPLICATION_ICON_NORMAL);
  PostSetLaunchButtonEnabled(false);
  m_timers.StopRetryTimer();
  // Clears a pause left by Cancel, which would otherwise keep IsRetryAllowed false for the
  // restarted update.
  m_update.SetUpdateStopReason(UPDATE_STOP_REASON_NONE);
  try {
    // The lock is a temporary inside the try, so it is already released when the handler below
    // posts the failure.
    LauncherInfoSingle::GetLocked()->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
  } catch (const qx::Exception& error) {
    PostFailedState(LocalizedText(L"UPDATE_STATE_CANCELED"));
    PostCriticalError(LocalizedText(L"UPDATE_PROCESS"), SaveFailedText(error.GetFile()), 0);
    return false;
  }
  ActivityRunner* update = m_host.FindUpdateActivity();
  return update != nullptr && StartActivity(*update);
}

// Works in three stages: remember the preferences, mark the parts, then save once. The running
// update and its timers are touched only after the save succeeds, so a failed save leaves them as
// they were.
void UpdateCommands::LaunchIntegrity() {
  Log(LOG_INFO, L"User requested to start recovery");
  std::shared_ptr<LauncherInfo> snapshot;
  qx::Content::StringList parts;
  {
    auto info = LauncherInfoSingle::GetLocked();
    // The snapshot is taken before any part is marked, so that the rollback below can undo all the
    // marks. The part names are copied so that the loop runs without the lock.
    snapshot = info->Snapshot();
    parts = info->GetChainsConfig().GetChainParts();
  }
  for (const String& part : parts) {
    // Parts already requested are skipped, and save is false because one save after the loop
    // covers them all.
    if (!qx::Content::IsIntegrityRequested(part)) m_shell.SetTargetIntegrityOption(part, true, false);
  }
  {
    // Declared outside the try, so the same hold of the lock covers both the failed save and the
    // rollback.
    auto info = LauncherInfoSingle::GetLocked();
    try {
      info->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
    } catch (const qx::UsrException& error) {
      // Nothing of the request stays when it cannot be kept.
      info->CopyFrom(snapshot);
      PostCriticalError(LocalizedText(L"UPDATE_PROCESS"), SaveFailedText(error.GetFile()), 0);
      return;
    }
  }
  LauncherWndServices::Current().CountStatistics(event::IntegrityAskedByPlayer{});
  m_timers.StopShutdownTimer();
  m_timers.StopRetryTimer();
  ResetRetryRecord();
  m_update.ShutdownUpdate();
  RestartUpdate();
}

void UpdateCommands::OpenPorts() {
  if (!qx::utils::IsVistaOrLater()) {
    bool updated;
    {
      auto info = LauncherInfoSingle::GetLocked();
      const qx::Content& content = info->GetChainsConfig();
      // Equal app types mean the client is not updated; before Vista the operation is then refused
      // with a message on the page.
      updated = content.GetAppTypeToSave() != content.GetInitialAppType();
    }
    if (!updated) {
      Log(LOG_ERROR, L"Failed to execute XP openports operation: game client is not updated");
      m_host.SetOpenportsExecutionResult(false, LocalizedText(L"OPENPORTS_ERROR_CLIENT_UPDATE_REQUIRED"));
      return;
    }
  }
  const bool ok = m_shell.RunOpenPortsElevated();
  // The result is shown only if a main window still exists once the operation has returned.
  if (QXFrameWnd::GetMainWnd() == nullptr) return;
  m_host.SetOpenportsExecutionResult(ok, LocalizedText(ok ? L"OPENPORTS_SUCCEED" : L"OPENPORTS_ERROR_UNKNOWN"));
}
