#include "Activities/UpdateInstallSteps.h"

#include "Actions/ActionInstall.h"
#include "Actions/LauncherControl.h"
#include "Activities/UpdateQuerySteps.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::String;

namespace {

LauncherControl& Control() { return LauncherControl::Current(); }

}  // namespace

InstallStep::InstallStep(UpdateRun& run) : UpdateStep(UpdateStepId::Install), pvt_run(run) {}

InstallStep::~InstallStep() = default;

StepResult InstallStep::Run() {
  bool updatersOnly = pvt_run.patchInfo->archives.empty();
  if (!updatersOnly) updatersOnly = pvt_run.context.Live().ForceUpdaters();
  if (!pvt_entered) {
    Log(LOG_INFO, updatersOnly ? L"Apply updaters..." : L"Installing patches...");
    pvt_entered = true;
  }
  if (!pvt_install) {
    const String part = pvt_run.TargetName();
    pvt_install = std::make_unique<ActionInstall>(part, pvt_run.context);
    pvt_install->SetUpdatersOnly(updatersOnly);
    if (!updatersOnly) {
      const String partFolder = pvt_run.context.PartFolder(part);
      for (const auto& archive : pvt_run.patchInfo->archives) {
        pvt_install->AddPatch(archive->GetWorkFolderIn(partFolder));
      }
    }
  }
  pvt_install->Run();
  const bool failed = pvt_install->IsFailed();
  if (!failed && !pvt_install->IsFinished()) return StepResult::Continue;
  pvt_run.updatersRan = pvt_run.updatersRan || pvt_install->UpdatersRan();
  pvt_install.reset();
  if (failed) {
    pvt_run.presenter.Emit(UpdateEventKind::InstallFailed);
    return StepResult::Failed;
  }
  return StepResult::Done;
}

StepResult PartFinishStep::Run() {
  const String part = pvt_run.TargetName();
  Log(LOG_INFO, String::Format(L"Update complete. part: \"%s\"", part));
  const bool hadArchives = !pvt_run.patchInfo->archives.empty();
  const bool installDone = pvt_run.updatersRan;
  // The reset empties the packages only: the versions and the parts' flags stay for the tests below.
  pvt_run.Reset();
  pvt_run.presenter.Emit(UpdateEventKind::PartFinished);
  const StepResult result = pvt_Finish(part, hadArchives, installDone);
  pvt_run.ForgetVersions();
  return result;
}

StepResult PartFinishStep::pvt_Finish(const String& part, bool hadArchives, bool installDone) {
  const qx::PatchInfo& patchInfo = *pvt_run.patchInfo;
  const bool isSystem = pvt_run.context.IsSystemPart(part);
  const bool forcedUpdaters = pvt_run.context.Live().ForceUpdaters();
  if (isSystem && forcedUpdaters && !installDone && !hadArchives) {
    pvt_run.Writer().SetForceUpdaters(false);
    pvt_run.SetStage(UpdateStage::Parts);
    pvt_next = UpdateStepId::PartStart;
    return SavePreferences(pvt_run) ? StepResult::Done : StepResult::Failed;
  }
  if (!hadArchives && !installDone) {
    if (patchInfo.IsUpToDate()) {
      pvt_run.SetStage(UpdateStage::ClearOldFiles);
      pvt_next = UpdateStepId::ClearOldFiles;
      return StepResult::Done;
    }
    // A part that is not up to date but brought nothing: the answer the query refuses.
    // Waiting would end nothing (a background run would never end), so the update fails.
    return pvt_FailNothingBrought();
  }
  if (!isSystem) return pvt_FinishGamePart(part);
  const String versionTo = installDone && patchInfo.version_to.empty() ? pvt_run.InstalledVersion(part)
                                                                      : patchInfo.version_to;
  Control().ScheduleRestartLauncher(1500, true, versionTo.c_str());
  SavePreferences(pvt_run);
  // The launcher restarts with its update: the run is over.
  pvt_next = UpdateStepId::End;
  return StepResult::Done;
}

StepResult PartFinishStep::pvt_FailNothingBrought() {
  Log(LOG_ERROR, L"Invalid data received from update service: not all parts updated but no update exists.");
  pvt_run.presenter.Emit(UpdateEventKind::NothingBrought);
  return StepResult::Failed;
}

StepResult PartFinishStep::pvt_FinishGamePart(const String& part) {
  const String versionTo = pvt_run.patchInfo->version_to;
  if (!versionTo.empty()) {
    pvt_run.Writer().InstallVersion(part, versionTo);
  }
  if (!versionTo.empty() && !SavePreferences(pvt_run)) return StepResult::Failed;
  if (pvt_RefuseRepeatedQuery(part)) return StepResult::Failed;
  pvt_run.SetStage(UpdateStage::Parts);
  pvt_next = UpdateStepId::PartStart;
  return StepResult::Done;
}

bool PartFinishStep::pvt_RefuseRepeatedQuery(const String& part) {
  pvt_run.installedQueries.insert(pvt_run.askedVersions);
  if (pvt_run.installedQueries.count(PartQueryStep::AskedVersions(pvt_run.context)) == 0) return false;
  Log(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                String::Format(L"the update of \"%s\" to version \"%s\" is installed", part,
                                               pvt_run.patchInfo->version_to),
                                L"the versions it leaves were updated from in this run already"));
  pvt_run.presenter.Emit({.kind = UpdateEventKind::AnswerRepeated, .name = part});
  return true;
}
