/*
 * Closes a successful update run: tells that it is completed, checks for the client, records the
 * completion and saves it. Only when nothing failed do the tray notice and the shutdown timer
 * follow.
 */
#include "Activities/UpdateCompleteStep.h"

#include "Activities/UpdatePresenter.h"
#include "Base/qxFileOps.h"
#include "Base/qxSystem.h"

using qx::String;

std::optional<StepFailure> CompleteStep::pvt_ShowClientState() {
  if (qx::utils::SysPathExists(pvt_run.context.clientPath)) {
    pvt_run.presenter.Emit(event::ClientFound{});
    return std::nullopt;
  }
  return pvt_run.Fail({.category = UpdateErrorCategory::Complete, .code = UpdateErrorCode::ClientMissing});
}

StepTurn CompleteStep::Run() {
  pvt_run.presenter.Emit(event::UpdateCompleted{});
  // A missing client does not return at once: the completion is still recorded and saved, and the
  // failure is handed back afterwards.
  std::optional<StepFailure> failed = pvt_ShowClientState();
  const PreferencesWriter writer = pvt_run.Writer();
  const PreferencesWriter::Completion completion = writer.CompleteRun();
  pvt_run.presenter.Emit(event::LaunchAllowed{completion.reached});
  try {
    writer.Save();
  } catch (const qx::Exception& error) {
    // Replaces a missing client's failure, so when both happen the step returns the one about the
    // save.
    failed = pvt_run.Fail(
        {.category = UpdateErrorCategory::Complete, .code = UpdateErrorCode::NotSaved, .detail = error.GetFile()});
  }
  // The run is over either way.
  if (failed) return std::move(*failed);
  LauncherControl& control = pvt_run.control;
  if (completion.autoUpdate != qx::utils::AUTO_UPDATE_DISABLED && control.IsTrayCompanionAllowed()) {
    control.SendTrayCommand(L"notify_update_succeed", control.GetLauncherMode(), L"");
  }
  control.ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
  return Ended();
}
