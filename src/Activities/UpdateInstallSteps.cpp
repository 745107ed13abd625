#include "Activities/UpdateInstallSteps.h"

#include <utility>

#include "Actions/Install/ActionInstall.h"
#include "Actions/Run/LauncherControl.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Activities/UpdateQuerySteps.h"
#include "Base/qxLog.h"

using qx::String;

InstallStep::InstallStep(UpdateRun& run, WorkFolders folders)
    : UpdateStep(UpdateStepId::Install), pvt_run(run), pvt_folders(std::move(folders)) {}

InstallStep::~InstallStep() = default;

std::optional<UpdateError> InstallStep::Begin() {
  bool updatersOnly = pvt_folders.patchInfo->archives.empty();
  if (!updatersOnly) updatersOnly = pvt_run.context.Live().ForceUpdaters();
  Log(LOG_INFO, updatersOnly ? L"Apply updaters..." : L"Installing patches...");
  pvt_install = std::make_unique<ActionInstall>(pvt_run.TargetName(), pvt_run.context);
  pvt_install->SetUpdatersOnly(updatersOnly);
  if (!updatersOnly) {
    for (const String& folder : pvt_folders.folders) pvt_install->AddPatch(folder);
  }
  pvt_install->WakeOwnerWith(pvt_run.Waker());
  return std::nullopt;
}

StepTurn InstallStep::Run() {
  pvt_install->Run();
  const bool failed = pvt_install->IsFailed();
  // The install's worker wakes the run with each of its alerts and when it ends.
  if (!failed && !pvt_install->IsFinished()) return WaitForNewsOrProgress();
  const bool updatersRan = pvt_install->UpdatersRan();
  pvt_install.reset();
  if (failed) {
    pvt_run.presenter.Emit(UpdateEventKind::InstallFailed);
    return Failure(UpdateErrorCategory::Install);
  }
  return Ended(InstalledPart{pvt_folders.patchInfo, updatersRan});
}

PartFinishStep::PartFinishStep(UpdateRun& run, InstalledPart installed)
    : UpdateStep(UpdateStepId::PartFinish), pvt_run(run), pvt_installed(std::move(installed)) {}

StepTurn PartFinishStep::Run() {
  const String part = pvt_run.TargetName();
  Log(LOG_INFO, String::Format(L"Update complete. part: \"%s\"", part));
  const bool hadArchives = !pvt_installed.patchInfo->archives.empty();
  const bool installDone = pvt_installed.updatersRan;
  // The packages go: the versions and the parts' flags stay for the tests below.
  pvt_run.Reset();
  auto withoutPackages = std::make_shared<qx::PatchInfo>(*pvt_installed.patchInfo);
  withoutPackages->ClearArchives();
  pvt_answer = std::move(withoutPackages);
  pvt_run.presenter.Emit(UpdateEventKind::PartFinished);
  StepTurn turn = pvt_Finish(part, hadArchives, installDone);
  // The next part's query starts from the answer without its versions.
  const UpdateAnswer left = UpdateAnswer{pvt_answer, {}}.Left();
  pvt_run.KeepAnswer(left.patchInfo);
  if (auto* ended = std::get_if<StepEnded>(&turn)) ended->output = left;
  return turn;
}

StepTurn PartFinishStep::pvt_Finish(const String& part, bool hadArchives, bool installDone) {
  const qx::PatchInfo& patchInfo = *pvt_answer;
  const bool isSystem = pvt_run.context.IsSystemPart(part);
  const bool forcedUpdaters = pvt_run.context.Live().ForceUpdaters();
  if (isSystem && forcedUpdaters && !installDone && !hadArchives) {
    pvt_run.Writer().SetForceUpdaters(false);
    pvt_run.SetStage(UpdateStage::Parts);
    if (!SavePreferences(pvt_run)) return Failure(UpdateErrorCategory::PartEnd, UpdateErrorCode::NotSaved);
    return Ended({});
  }
  if (!hadArchives && !installDone) {
    if (patchInfo.IsUpToDate()) {
      pvt_run.SetStage(UpdateStage::ClearOldFiles);
      return Ended({}, StepOutcome::AllPartsLatest);
    }
    // A part that is not up to date but brought nothing: the answer the query refuses.
    // Waiting would end nothing (a background run would never end), so the update fails.
    return pvt_FailNothingBrought();
  }
  if (!isSystem) return pvt_FinishGamePart(part);
  const String versionTo = installDone && patchInfo.version_to.empty() ? pvt_run.InstalledVersion(part)
                                                                      : patchInfo.version_to;
  LauncherControl::Current().ScheduleRestartLauncher(1500, true, versionTo.c_str());
  SavePreferences(pvt_run);
  // The launcher restarts with its update: the run is over.
  return Ended({}, StepOutcome::LauncherRestarts);
}

StepTurn PartFinishStep::pvt_FailNothingBrought() {
  const String text = L"Invalid data received from update service: not all parts updated but no update exists.";
  Log(LOG_ERROR, text);
  pvt_run.presenter.Emit(UpdateEventKind::NothingBrought);
  return Failure(UpdateErrorCategory::PartEnd, UpdateErrorCode::NothingBrought, text);
}

StepTurn PartFinishStep::pvt_FinishGamePart(const String& part) {
  const String versionTo = pvt_answer->version_to;
  if (!versionTo.empty()) {
    pvt_run.Writer().InstallVersion(part, versionTo);
  }
  if (!versionTo.empty() && !SavePreferences(pvt_run)) {
    return Failure(UpdateErrorCategory::PartEnd, UpdateErrorCode::NotSaved);
  }
  if (pvt_RefuseRepeatedQuery(part)) return Failure(UpdateErrorCategory::PartEnd, UpdateErrorCode::AnswerRepeated);
  pvt_run.SetStage(UpdateStage::Parts);
  return Ended({});
}

bool PartFinishStep::pvt_RefuseRepeatedQuery(const String& part) {
  if (!pvt_run.InstalledQueryRepeats(PartQueryStep::AskedVersions(pvt_run.context))) return false;
  Log(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                String::Format(L"the update of \"%s\" to version \"%s\" is installed", part,
                                               pvt_answer->version_to),
                                L"the versions it leaves were updated from in this run already"));
  pvt_run.presenter.Emit({.kind = UpdateEventKind::AnswerRepeated, .name = part});
  return true;
}
