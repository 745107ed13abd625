/*
 * Installs a part and then decides how the run goes on. The install step polls ActionInstall turn
 * by turn and hands on whether updaters ran. The finish step may first wait some turns for a check
 * list that proves the staged files; only then does it choose an outcome, from whether the part
 * had archives, whether updaters ran and whether it is a system part. The answer it leaves,
 * without its packages, is kept in the run and, when another part follows, handed to that part's
 * query.
 */
#include "Activities/UpdateInstallSteps.h"

#include <utility>

#include "Actions/Fetch/ActionHttpDataRequests.h"
#include "Actions/Install/ActionInstall.h"
#include "Actions/Integrity/IntegrityFile.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Activities/UpdateQuerySteps.h"
#include "Base/StagedProgramProof.h"
#include "Base/qxSystem.h"

using qx::String;

InstallStep::InstallStep(UpdateRun& run, WorkFolders folders)
    : pvt_run(run), pvt_folders(std::move(folders)) {}

// Defined here because the header only declares ActionInstall, and the unique_ptr needs the whole
// type to delete it.
InstallStep::~InstallStep() = default;

std::optional<StepFailure> InstallStep::Begin() {
  // Without archives there is nothing but updaters to run. Forced updaters have the same effect on
  // a part that has archives: its folders are then not added to the install.
  bool updatersOnly = pvt_folders.patchInfo->archives.empty();
  if (!updatersOnly) updatersOnly = pvt_run.context.Live().ForceUpdaters();
  pvt_run.presenter.Emit(event::InstallBegun{updatersOnly});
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
  // Both results are read before the reset, which destroys the install that holds them.
  const bool updatersRan = pvt_install->UpdatersRan();
  const UpdateError error = pvt_install->Failure();
  pvt_install.reset();
  if (failed) return pvt_run.Fail(error);
  return Ended(InstalledPart{pvt_folders.patchInfo, updatersRan});
}

PartFinishStep::PartFinishStep(UpdateRun& run, InstalledPart installed)
    : pvt_run(run), pvt_installed(std::move(installed)) {}

PartFinishStep::~PartFinishStep() = default;

// Runs again on each turn until pvt_stagedChecked is set: the first call sends the request, later
// ones find pvt_list and go on with it. An empty result lets the part end; a turn means wait or
// fail.
std::optional<StepTurn> PartFinishStep::pvt_CheckStagedFiles() {
  const qx::PatchInfo& patchInfo = *pvt_installed.patchInfo;
  const String part = pvt_run.TargetName();
  if (!pvt_list) {
    if (!pvt_run.context.IsSystemPart(part) || patchInfo.archives.empty() || patchInfo.version_to.empty() ||
        patchInfo.reference_repository.empty()) {
      pvt_stagedChecked = true;
      return std::nullopt;
    }
    // A repository "R/", version "5.1" and part "x" give "R/altv_5.1_x.filelist.txt".
    const String url = String::Format(L"%s%s_%s_%s.filelist.txt", patchInfo.reference_repository, L"altv",
                                      patchInfo.version_to, part);
    pvt_list = std::make_unique<ActionHttpDataRequests>(part, pvt_run.context.fetch.pacing.transfer);
    pvt_list->WakeOwnerWith(pvt_run.Waker());
    pvt_listRequest = pvt_list->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::check_list);
    pvt_run.presenter.Emit(event::StagedListAsked{url});
  }
  pvt_list->Run();
  // The alerts are taken out and dropped, as the outcome is judged below by whether a body came.
  while (pvt_list->PopAlert()) {
  }
  if (!pvt_list->IsFinished()) return WaitForNews(pvt_list->NextDue());
  pvt_stagedChecked = true;
  const char* body = pvt_list->GetData(pvt_listRequest);
  const std::size_t size = pvt_list->GetDataSize(pvt_listRequest);
  std::optional<StepTurn> failed;
  // A version without a check list has nothing more to show.
  if (body == nullptr || size == 0) {
    pvt_run.presenter.Emit(event::StagedListMissing{});
  } else {
    failed = pvt_ProveStagedFiles(body, size);
  }
  // Released only now, since the proof above reads the body through a pointer got from pvt_list.
  pvt_list.reset();
  return failed;
}

std::optional<StepTurn> PartFinishStep::pvt_ProveStagedFiles(const char* list, std::size_t size) {
  String refused;
  const String& root = pvt_run.context.gameFolder;
  ReadCheckListFiles(std::string_view(list, size), root, [&](IntegrityFile file) {
    file.gameFolder = root;
    const String target = file.GetLocalPath();
    const String staged = target + L".update";
    bool isFolder = false;
    // Only the first refused file is kept, and the entries after it are skipped. A listed file
    // with nothing staged beside it, or with a folder of that name, is passed over: for "a.exe"
    // only a file "a.exe.update" counts.
    if (!refused.empty() || !qx::utils::SysPathExists(staged.c_str(), &isFolder) || isFolder) return;
    if (!qx::utils::ProveStagedFile(target, qx::utils::StagedProgramProof::AsListed(file.size, file.checksum))) {
      refused = staged;
    }
  });
  if (refused.empty()) return std::nullopt;
  return StepTurn(pvt_run.Fail(
      {.category = UpdateErrorCategory::Install, .code = UpdateErrorCode::StagedRefused, .detail = refused,
       .part = pvt_run.TargetName()}));
}

StepTurn PartFinishStep::Run() {
  if (!pvt_stagedChecked) {
    if (std::optional<StepTurn> turn = pvt_CheckStagedFiles()) return std::move(*turn);
  }
  const String part = pvt_run.TargetName();
  const bool hadArchives = !pvt_installed.patchInfo->archives.empty();
  const bool installDone = pvt_installed.updatersRan;
  // The packages go: the versions and the parts' flags stay for the tests below.
  pvt_run.Reset();
  // The installed patch info is shared and const, so the archives are cleared in a copy. That copy
  // can no longer tell whether there were any, which is why hadArchives is taken beforehand.
  auto withoutPackages = std::make_shared<qx::PatchInfo>(*pvt_installed.patchInfo);
  withoutPackages->ClearArchives();
  pvt_answer = std::move(withoutPackages);
  pvt_run.presenter.Emit(event::PartFinished{part});
  Finish finish = pvt_Finish(part, hadArchives, installDone);
  // The next part's query starts from the answer without its versions.
  UpdateAnswer left = UpdateAnswer{pvt_answer, {}}.Left();
  // Kept before the failure is looked at, so a part that fails here leaves its answer with the run
  // too.
  pvt_run.KeepAnswer(left.patchInfo);
  if (auto* failed = std::get_if<StepFailure>(&finish)) return std::move(*failed);
  switch (std::get<StepOutcome>(finish)) {
    case StepOutcome::AllPartsLatest:
      return Ended<StepOutcome::AllPartsLatest>();
    case StepOutcome::LauncherRestarts:
      return Ended<StepOutcome::LauncherRestarts>();
    default:
      return Ended(std::move(left));
  }
}

PartFinishStep::Finish PartFinishStep::pvt_Finish(const String& part, bool hadArchives, bool installDone) {
  const qx::PatchInfo& patchInfo = *pvt_answer;
  const bool isSystem = pvt_run.context.IsSystemPart(part);
  const bool forcedUpdaters = pvt_run.context.Live().ForceUpdaters();
  // This has to come before the next test, which would also match and end the run's parts or fail.
  // The flag is cleared because, left set, it would lead back here each time this part brought
  // nothing.
  if (isSystem && forcedUpdaters && !installDone && !hadArchives) {
    pvt_run.Writer().SetForceUpdaters(false);
    pvt_run.SetStage(UpdateStage::Parts);
    if (std::optional<StepFailure> failed = SavePreferences(pvt_run, UpdateErrorCategory::PartEnd)) {
      return std::move(*failed);
    }
    return StepOutcome::Done;
  }
  if (!hadArchives && !installDone) {
    if (patchInfo.IsUpToDate()) {
      pvt_run.SetStage(UpdateStage::ClearOldFiles);
      return StepOutcome::AllPartsLatest;
    }
    // A part that is not up to date but brought nothing: the answer the query refuses.
    // Waiting would end nothing (a background run would never end), so the update fails.
    return pvt_FailNothingBrought();
  }
  if (!isSystem) return pvt_FinishGamePart(part);
  // Updaters that ran without naming a version leave the installed one to report: an empty
  // version_to gives InstalledVersion, while "5.1" stays "5.1". Unlike a game part, a system part
  // does not record its version here but passes it to the restart.
  const String versionTo = installDone && patchInfo.version_to.empty() ? pvt_run.InstalledVersion(part)
                                                                      : patchInfo.version_to;
  pvt_run.control.ScheduleRestartLauncher(1500, true, versionTo.c_str());
  // A failure to save is shown; the restart goes ahead.
  static_cast<void>(SavePreferences(pvt_run, UpdateErrorCategory::PartEnd));
  // The launcher restarts with its update: the run is over.
  return StepOutcome::LauncherRestarts;
}

StepFailure PartFinishStep::pvt_FailNothingBrought() {
  return pvt_run.Fail(
      {.category = UpdateErrorCategory::PartEnd,
       .code = UpdateErrorCode::NothingBrought,
       .detail = L"Invalid data received from update service: not all parts updated but no update exists."});
}

PartFinishStep::Finish PartFinishStep::pvt_FinishGamePart(const String& part) {
  const String versionTo = pvt_answer->version_to;
  // An empty version_to, as updaters alone may leave, keeps the recorded version, and nothing is
  // saved.
  if (!versionTo.empty()) {
    pvt_run.Writer().InstallVersion(part, versionTo);
  }
  if (!versionTo.empty()) {
    if (std::optional<StepFailure> failed = SavePreferences(pvt_run, UpdateErrorCategory::PartEnd)) {
      return std::move(*failed);
    }
  }
  // Asked only after the new version is recorded, because the test is about the versions the next
  // query would start from.
  if (std::optional<StepFailure> failed = pvt_RefuseRepeatedQuery(part)) return std::move(*failed);
  pvt_run.SetStage(UpdateStage::Parts);
  return StepOutcome::Done;
}

// If a part goes from 1 to 2 and a later answer takes it back to 1, the next query would repeat
// the first one and the two updates would alternate without end. The run fails at that point
// instead.
std::optional<StepFailure> PartFinishStep::pvt_RefuseRepeatedQuery(const String& part) {
  if (!pvt_run.InstalledQueryRepeats(PartQueryStep::AskedVersions(pvt_run.context))) return std::nullopt;
  const String text = String::Format(
      L"Invalid data received from update service: %s but %s.",
      String::Format(L"the update of \"%s\" to version \"%s\" is installed", part, pvt_answer->version_to),
      L"the versions it leaves were updated from in this run already");
  pvt_run.RestoreAfterFailure(false);
  return pvt_run.Fail(
      {.category = UpdateErrorCategory::PartEnd, .code = UpdateErrorCode::AnswerRepeated, .detail = text, .part = part});
}
