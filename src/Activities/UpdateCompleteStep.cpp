#include "Activities/UpdateCompleteStep.h"

#include "Actions/LauncherControl.h"
#include "Actions/PageState.h"
#include "Activities/UpdateReport.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxIntegrityOptions.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

PageState& Page() { return PageState::Current(); }
LauncherControl& Control() { return LauncherControl::Current(); }

}  // namespace

bool CompleteStep::pvt_ShowClientState() {
  const String& clientPath = pvt_run.context.clientPath;
  if (qx::utils::SysPathExists(clientPath)) {
    Page().SetProgressButton(PROGRESS_BUTTON_NONE, false);
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnGameInstallationFinished(); });
    return true;
  }
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  Page().CloseClientAlert();
  const String hint = ActionText(qx::utils::IsIntegrityRecoveryShown() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                       : L"APP_ERROR_REINSTALL_GAME");
  const String text = String::Format(ActionText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(),
                                     qx::utils::EscapeHtml(pvt_run.context.clientFile));
  Page().CriticalBox(ActionText(L"ALTV_APP_TITLE"), text, hint, SUPPORT_LINK_NONE);
  return false;
}

StepResult CompleteStep::Run() {
  Log(LOG_INFO, L"Update complete");
  Page().SetProgressBar(0, L"", nullptr);
  Page().SetStatusMsg(ActionText(L"UPDATE_STATE_NO_PATCHES"), STATUS_TYPE_COMPLETED, SUPPORT_LINK_NONE);
  bool failed = !pvt_ShowClientState();
  bool reached = false;
  std::int32_t autoUpdate = 0;
  const PreferencesWriter writer = pvt_run.Writer();
  writer.Apply([&](qx::utils::LauncherInfo& info) {
    reached = info.GetChainsConfig().HasReachedAppType();
    info.SetLaunchCount(info.GetLaunchCount() + 1);
    info.SetInstallModeEnabled(false);
    autoUpdate = info.GetAutoUpdate();
  });
  Page().LaunchButtonState(reached);
  try {
    writer.Save();
  } catch (const qx::Exception& error) {
    Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(error.GetFile()), SUPPORT_LINK_NONE);
    failed = true;
  }
  // The run is over either way; what failed has been shown.
  if (failed) return StepResult::Failed;
  if (autoUpdate != qx::utils::AUTO_UPDATE_DISABLED && Control().IsTrayCompanionAllowed()) {
    Control().SendTrayCommand(L"notify_update_succeed", Control().GetLauncherMode(), L"");
  }
  Control().ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
  return StepResult::Done;
}
