#include "Activities/UpdateCompleteStep.h"

#include "Actions/Run/LauncherControl.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"

using qx::String;

bool CompleteStep::pvt_ShowClientState() {
  if (qx::utils::SysPathExists(pvt_run.context.clientPath)) {
    pvt_run.presenter.Emit(UpdateEventKind::ClientFound);
    return true;
  }
  pvt_run.presenter.Emit(UpdateEventKind::ClientMissing);
  return false;
}

StepTurn CompleteStep::Run() {
  Log(LOG_INFO, L"Update complete");
  pvt_run.presenter.Emit(UpdateEventKind::UpdateCompleted);
  const bool clientFound = pvt_ShowClientState();
  bool saved = true;
  const PreferencesWriter writer = pvt_run.Writer();
  const PreferencesWriter::Completion completion = writer.CompleteRun();
  pvt_run.presenter.Emit({.kind = UpdateEventKind::LaunchAllowed, .flag = completion.reached});
  try {
    writer.Save();
  } catch (const qx::Exception& error) {
    pvt_run.presenter.Emit({.kind = UpdateEventKind::CompletionSaveFailed, .name = error.GetFile()});
    saved = false;
  }
  // The run is over either way; what failed has been shown.
  if (!saved) return Failure(UpdateErrorCategory::Complete, UpdateErrorCode::NotSaved);
  if (!clientFound) return Failure(UpdateErrorCategory::Complete, UpdateErrorCode::ClientMissing);
  if (completion.autoUpdate != qx::utils::AUTO_UPDATE_DISABLED && LauncherControl::Current().IsTrayCompanionAllowed()) {
    LauncherControl::Current().SendTrayCommand(L"notify_update_succeed", LauncherControl::Current().GetLauncherMode(), L"");
  }
  LauncherControl::Current().ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
  return Ended({});
}
