/*
 * Drives a clearing action over the turns of an update run. Begin calls the stage's own hooks to
 * prepare and to create the action, and Run then advances it until it is finished, lets it go and
 * sets the run's next stage. The derived steps own their action, while the base only borrows a
 * pointer to it between Begin and the last turn.
 */
#include "Activities/UpdateClearSteps.h"

#include <algorithm>
#include <vector>

#include "Actions/Cleanup/ActionClearTempFiles.h"
#include "Actions/Cleanup/ActionClearUpdates.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxFolderOps.h"
#include "Config/qxContent.h"
#include "Platform/FileSystem.h"

using qx::String;

namespace {

// The update data folder's entries that belong to no kept part.
void CollectTempFiles(const UpdateContext& context, ActionClearTempFiles& action) {
  // The trailing slash matters: entry names are appended directly to this path below.
  const String folder = String::Format(L"%s/%s/", context.gameFolder, L"UpdatesData");
  qx::Content::StringList kept;
  for (const String& part : context.keptParts) {
    // A language part's folder carries the language: part "voice" with language "en" is kept as
    // "voice_en", so a "voice_de" folder is cleared unless it is itself a kept name.
    kept.push_back(context.IsLanguagePart(part) ? String::Format(L"%s_%s", part, context.lang) : part);
  }
  const qx::platform::Directory directory = qx::platform::Directory::Open(folder);
  std::vector<qx::platform::Directory::Entry> entries;
  // A folder that cannot be opened or listed adds nothing, and the action then runs without
  // entries from here.
  if (!directory.IsOpen() || !directory.List(entries)) return;
  for (const auto& entry : entries) {
    if (entry.name == L"." || entry.name == L"..") continue;
    if (std::find(kept.begin(), kept.end(), String(entry.name)) != kept.end()) continue;
    action.AddFile(folder + String(entry.name));
  }
}

}  // namespace

ClearingStep::ClearingStep(UpdateStepId id, UpdateRun& run, UpdateStage nextStage)
    : UpdateStep(id), pvt_run(run), pvt_nextStage(nextStage) {}

std::optional<StepFailure> ClearingStep::Begin() {
  // A failure here returns before any event is told or any action exists, so pvt_action stays null
  // and Run must not follow.
  if (std::optional<StepFailure> failed = pvt_Begin()) return failed;
  pvt_run.presenter.Emit(event::ClearingBegun{Id() == UpdateStepId::ClearOldFiles});
  pvt_action = &pvt_Start();
  pvt_action->WakeOwnerWith(pvt_run.Waker());
  pvt_run.presenter.Emit(event::ClearingStarted{});
  pvt_run.progress.Reset();
  return std::nullopt;
}

StepTurn ClearingStep::Run() {
  pvt_action->Run();
  pvt_PostProgress(*pvt_action);
  // The action's worker wakes the run when it has ended.
  if (!pvt_action->IsFinished()) return WaitForNewsOrProgress();
  pvt_Finished();
  pvt_run.presenter.Emit(event::ClearingFinished{});
  // The step destroys the action here, so its result must be used in pvt_Finished before this, and
  // the borrowed pointer is dropped right after.
  pvt_Release();
  pvt_action = nullptr;
  pvt_run.SetStage(pvt_nextStage);
  return pvt_Ended();
}

// The fraction is cut down to whole percent and capped at 100: 0.379 gives 37. A share below one
// percent is not shown, yet it still counts as a sample.
void ClearingStep::pvt_PostProgress(Action& action) {
  if (!pvt_run.progress.IsSampleDue()) return;
  const double share = action.GetProgress() * 100.0;
  const std::int32_t percent = share >= 100.0 ? 100 : static_cast<std::int32_t>(share);
  if (percent != 0) pvt_run.presenter.Emit(event::ClearingProgress{percent});
  pvt_run.progress.AddSample();
}

PrepareStep::PrepareStep(UpdateRun& run)
    : ClearingStep(UpdateStepId::Prepare, run, UpdateStage::Parts) {}

// Defined here because the header only forward-declares the action, and unique_ptr needs the
// complete type to delete it.
PrepareStep::~PrepareStep() = default;

std::optional<StepFailure> PrepareStep::pvt_Begin() {
  // The chain restarts before both saves, and the preferences are saved only once the app type
  // file has been updated.
  pvt_run.RestartChain();
  if (std::optional<StepFailure> failed = UpdateAppTypeFile(pvt_run, UpdateErrorCategory::Prepare)) return failed;
  return SavePreferences(pvt_run, UpdateErrorCategory::Prepare);
}

Action& PrepareStep::pvt_Start() {
  pvt_clear = std::make_unique<ActionClearTempFiles>(pvt_run.TargetName(), pvt_run.context.workingDir);
  CollectTempFiles(pvt_run.context, *pvt_clear);
  return *pvt_clear;
}

void PrepareStep::pvt_Finished() {
  const String temp = String::Format(L"%s/%s", pvt_run.context.gameFolder, L"UpdatesData/temp");
  // Made a real folder again, also when a link to one stood in the way of "UpdatesData".
  qx::utils::ClearWayForOwnEntry(pvt_run.context.workFolder, temp, qx::utils::OwnEntry::Folder);
  // A temp folder that cannot be made is only told as an event; the stage still ends normally and
  // the run goes on.
  try {
    qx::utils::SysCreateComplexFolder(temp, nullptr);
  } catch (const qx::Exception& error) {
    pvt_run.presenter.Emit(event::TempFolderFailed{error.GetName(), error.GetDetail()});
  }
}

void PrepareStep::pvt_Release() { pvt_clear.reset(); }

StepTurn PrepareStep::pvt_Ended() { return EndedFrom<UpdateStepId::Prepare>(UpdateAnswer{pvt_run.LastAnswer(), {}}); }

ClearOldFilesStep::ClearOldFilesStep(UpdateRun& run)
    : ClearingStep(UpdateStepId::ClearOldFiles, run, UpdateStage::Complete) {}

ClearOldFilesStep::~ClearOldFilesStep() = default;

Action& ClearOldFilesStep::pvt_Start() {
  pvt_clear = std::make_unique<ActionClearUpdates>(pvt_run.TargetName(), pvt_run.context.workingDir,
                                                   pvt_run.context.KeptFiles());
  pvt_clear->SetFolder(pvt_run.context.patchFolder);
  return *pvt_clear;
}

void ClearOldFilesStep::pvt_Release() { pvt_clear.reset(); }

StepTurn ClearOldFilesStep::pvt_Ended() { return EndedFrom<UpdateStepId::ClearOldFiles>({}); }
