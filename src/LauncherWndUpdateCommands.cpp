// The page commands that start, restart or close the update, with what they
// read and write of the preferences.
#include "Actions/Action.h"
#include "Activities/Activity.h"
#include "Base/Http/qxPostCmd.h"
#include "Base/qxAlert.h"
#include "Base/qxLocalizedResources.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "LauncherWnd.h"
#include "LauncherWndServices.h"
#include "PageVocabulary.h"
#include "PostFunctions.h"

using qx::String;
using qx::http::PostCmd;

namespace {

LauncherWndServices& Services() { return LauncherWndServices::Current(); }

}  // namespace

bool IsLauncherLanguage(const String& code) { return qx::utils::LocalizedResources::Instance().HasLanguage(code.c_str()); }

// A missing activity, a Start that returns false and a SysException all end alike: started stays
// false and no cleanup action is created or run.
void QXLauncherWnd::OnPostCmd_LoadLauncher(const PostCmd&) {
  InitSpeedLimits();
  InitWindowScalingOptions();
  SetDisplayRecovery();
  InitAutoUpdateControl();
  DeleteUpdate();
  UpdateContentList();
  Activity* update = AddUpdateActivity();
  bool started = false;
  try {
    started = update != nullptr && update->Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot start the update: %s: %s", error.GetName(), error.GetDetail()));
  }
  if (!started) return;
  // Kept in a member rather than a local, so the action outlives this command. The result may be
  // null, hence the test before Run.
  m_cleanupAction = Services().CreateCleanupAction();
  if (m_cleanupAction) m_cleanupAction->Run();
}

void QXLauncherWnd::OnPostCmd_Exit(const PostCmd& command) { OnPostCmd_ExitYes(command); }

void QXLauncherWnd::OnPostCmd_Continue(const PostCmd&) {
  // The progress button changes only when Start reported success, while the content list is
  // refreshed either way.
  if (RestartUpdate()) PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  UpdateContentList();
}

// Stops the shutdown timer and shuts the update down first, then takes the same path as Continue.
void QXLauncherWnd::OnPostCmd_Retry(const PostCmd& command) {
  StopShutdownTimer();
  ShutdownUpdate();
  OnPostCmd_Continue(command);
}

// Starts the update activity that already exists; unlike OnPostCmd_LoadLauncher it adds none, and
// it returns false when there is none. The icon, launch button, retry timer and stop reason are
// reset before that is known, so they stay reset on failure too.
bool QXLauncherWnd::RestartUpdate() {
  PostSetApplicationIcon(APPLICATION_ICON_NORMAL);
  PostSetLaunchButtonEnabled(false);
  StopRetryTimer();
  // Cleared before Start, so that the reason of an earlier stop does not carry over into the new
  // run.
  m_updateStopReason = UPDATE_STOP_REASON_NONE;
  Activity* update = FindUpdateActivity();
  if (update == nullptr) return false;
  try {
    return update->Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot start the update: %s: %s", error.GetName(), error.GetDetail()));
    return false;
  }
}

void QXLauncherWnd::OnPostCmd_LaunchIntegrity(const PostCmd&) {
  Log(LOG_INFO, L"User requested to start recovery");
}

void QXLauncherWnd::OnPostCmd_OpenPorts(const PostCmd&) {
  const bool ok = Services().RunOpenPortsElevated();
  // The window may be gone by the time the call returns, and then there is no page to give the
  // result to.
  if (!IsWindow()) return;
  SetOpenportsExecutionResult(ok, LocalizedText(ok ? L"OPENPORTS_SUCCEED" : L"OPENPORTS_ERROR_UNKNOWN"));
}
