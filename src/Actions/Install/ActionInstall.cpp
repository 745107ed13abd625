/*
 * Drives an install from the owner's side while a worker thread does the work. Each OnRun starts
 * or joins the worker, drains its alerts, shows progress and decides whether the action is over.
 * The step methods build short-lived step objects over this action's services and pass their
 * results back as a bool. The two sides meet in the alert queue, the atomic flags and the progress
 * fields, which are guarded by pvt_lock.
 */
#include "Actions/Install/ActionInstall.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>

#include "Actions/Install/ActionInstallServices.h"
#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/DiffDecodeAhead.h"
#include "Actions/Install/PatchBringIn.h"
#include "Actions/Install/PostUpdateRunner.h"
#include "Actions/Install/ServiceCleaner.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"

using qx::String;

namespace {

// Whole seconds since the machine started.
std::int64_t TickSeconds() { return static_cast<std::int64_t>(qx::platform::GetTickCount64() / 1000u); }

}  // namespace

ActionInstall::ActionInstall(const String& partName, const UpdateContext& context)
    : Action(partName),
      pvt_runContext(context),
      pvt_gameFolder(context.gameFolder),
      pvt_patchFolder(context.patchFolder),
      pvt_diffFolder(context.diffFolder),
      pvt_services(std::make_unique<Services>(*this)),
      pvt_decodeThreads(DiffDecodeAhead::DefaultThreads()) {
  // The end iterator stands for no patch in progress; the progress methods that dereference it
  // need a real entry.
  pvt_context.current = pvt_context.patches.end();
  pvt_context.partName = partName;
  pvt_context.partTitle = context.Live().ChainCaption(partName);
  pvt_failure = UpdateError{.category = UpdateErrorCategory::Install, .part = partName};
}

// The order matters: the stop flag is raised first, then a running decode is cancelled, then the
// thread is joined, and only after that is the patch list cleared, since the worker may hold
// references into it.
ActionInstall::~ActionInstall() {
  pvt_stopFlag.Set(1);
  {
    // The lock is given up before the join, because a worker waiting for it could never end.
    std::lock_guard lock(pvt_lock);
    if (pvt_context.diff != nullptr) pvt_context.diff->cancel();
    pvt_decoding = false;
  }
  // No time limit: a worker inside a diff engine that ignores the cancel is waited for.
  if (pvt_thread.joinable()) pvt_thread.join();
  // ResetProgress takes pvt_lock itself, so it runs before the lock is taken here.
  ResetProgress(0);
  std::lock_guard lock(pvt_lock);
  pvt_context.patches.clear();
  pvt_context.current = pvt_context.patches.end();
  pvt_progressSource = PROGRESS_SOURCE_NONE;
}

void ActionInstall::SetUpdatersOnly(bool updatersOnly) { pvt_context.updatersOnly = updatersOnly; }

void ActionInstall::AddPatch(const String& folder) {
  PatchEntry entry;
  entry.folder = folder;
  while (entry.folder.size() > 1 && entry.folder.back() == L'/') entry.folder.pop_back();
  // The folder ends with exactly one slash: "a//" was cut to "a" and becomes "a/", while "/" and
  // an empty path stay as they are.
  if (!entry.folder.empty() && entry.folder.back() != L'/') entry.folder += L'/';
  entry.service.SetFolder(entry.folder);
  entry.service.Load();
  pvt_context.patches.push_back(std::move(entry));
  pvt_context.current = pvt_context.patches.end();
}

// --- the activity's side ------------------------------------------------------

bool ActionInstall::Start() {
  pvt_runContext.Events().Emit(
      event::InstallShown{.title = pvt_context.partTitle, .updatersOnly = pvt_context.updatersOnly});
  // Counting from the start holds the first progress event back until the tick second has changed.
  pvt_lastDisplaySeconds = TickSeconds();
  return true;
}

void ActionInstall::OnRun() {
  // The worker's state is read before the alerts. If it has ended, whatever it posted is already
  // in the queue and is handled below; if it ends just afterwards, the next run picks up the rest.
  // The other order could finish the action with a failure still unread.
  const bool running = pvt_OnRunThread();
  const bool ok = HandleAlerts();
  if (ok) UpdateProgressDisplay();
  if (running && ok) return;
  // A failure finishes the action even while the worker is still running; the destructor then
  // stops and joins it.
  if (!ok) SetFailed();
  pvt_runContext.Events().Emit(event::InstallEnded{
      .title = pvt_context.partTitle, .reached = pvt_runContext.Live().ReachedAppType(), .failed = !ok});
  SetFinished();
}

bool ActionInstall::pvt_OnRunThread() {
  // A joined thread is no longer joinable, so the ended flag is what keeps a later run from
  // starting a second worker.
  if (!pvt_thread.joinable() && !pvt_threadEnded.load()) {
    try {
      pvt_thread = std::thread([this] { InstallThread(); });
    } catch (const std::system_error& e) {
      QX_THROW_SYS(qx::platform::ErrorFromErrno(e.code().value()));
    }
  }
  // Joined only once the worker has flagged its end, so the owner is not held up for the length of
  // an install.
  if (pvt_thread.joinable() && pvt_threadEnded.load()) pvt_thread.join();
  return pvt_thread.joinable();
}

// Takes alerts in order until the queue is empty or one of them fails the install; those behind
// the failure stay in the queue. Progress alerts become events, and other categories that are not
// errors pass with no more than the taken event.
bool ActionInstall::HandleAlerts() {
  UpdateEvents& events = pvt_runContext.Events();
  while (std::unique_ptr<qx::Alert> alert = PopAlert()) {
    events.Emit(event::InstallAlertTaken{});
    const qx::Alert* a = alert.get();
    if (a->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      if (dynamic_cast<const qx::install_patch_bindiff_started_alert*>(a) != nullptr) {
        events.Emit(event::DiffsApplying{});
      } else if (dynamic_cast<const qx::install_patch_updaters_started_alert*>(a) != nullptr) {
        events.Emit(event::UpdatersStarting{pvt_context.partTitle});
      } else if (dynamic_cast<const qx::updater_complete_alert*>(a) != nullptr) {
        // Kept apart from the result, so the caller can learn that updaters ran even if the
        // install fails later.
        pvt_updatersRan = true;
      }
      continue;
    }
    if (a->GetCategory() != qx::ALERT_CATEGORY_ERROR) continue;
    // The file was skipped and the part marked for an integrity check.
    if (dynamic_cast<const qx::install_patch_bindiff_apply_error*>(a) != nullptr ||
        dynamic_cast<const qx::install_patch_bindiff_format_error*>(a) != nullptr ||
        dynamic_cast<const qx::install_patch_bindiff_checksum_error*>(a) != nullptr) {
      continue;
    }
    events.Emit(event::InstallAlertFailed{});
    pvt_failure = pvt_Failure(*a);
    return false;
  }
  return true;
}

UpdateError ActionInstall::pvt_Failure(const qx::Alert& alert) const {
  // The copy already carries the category and the part from the constructor; an error of neither
  // kind below keeps its code and detail unchanged.
  UpdateError error = pvt_failure;
  if (const auto* full = dynamic_cast<const qx::install_patch_bindiff_not_enough_space_error*>(&alert)) {
    // The disk that ran out, which need not be the downloads' one.
    error.code = UpdateErrorCode::DiskFull;
    // An alert that names no disk falls back to the patch folder.
    error.detail = !full->GetDisk().empty() ? full->GetDisk() : pvt_patchFolder;
    error.needed = full->GetNeeded();
  } else if (dynamic_cast<const qx::install_patch_bindiff_mark_integrity_error*>(&alert) != nullptr) {
    error.code = UpdateErrorCode::NotSaved;
    error.detail = alert.GetDetail();
  }
  return error;
}

void ActionInstall::UpdateProgressDisplay() {
  std::int32_t source = PROGRESS_SOURCE_NONE;
  {
    std::lock_guard lock(pvt_lock);
    // Copied out under the lock, which is released before GetProgress takes it again.
    source = pvt_progressSource;
  }
  // Truncated, not rounded: 0.009 gives 0 and is not shown, 0.999 gives 99.
  const auto percent = static_cast<std::int32_t>(GetProgress() * 100.0);
  const std::int64_t now = TickSeconds();
  // Compares whole tick seconds, so events at 5.9 s and 6.1 s both pass, while two within second 6
  // do not.
  if (percent == 0 || now - pvt_lastDisplaySeconds <= 0 || source == PROGRESS_SOURCE_NONE) return;
  UpdateEvents& events = pvt_runContext.Events();
  const String& title = pvt_context.partTitle;
  switch (source) {
    case PROGRESS_SOURCE_INSTALL: events.Emit(event::InstallProgress{title, percent}); break;
    case PROGRESS_SOURCE_UPDATERS: events.Emit(event::UpdatersProgress{title, percent}); break;
    case PROGRESS_SOURCE_CLEAR: events.Emit(event::InstallClearProgress{title, percent}); break;
    default: Log(LOG_WARNING, L"Internal warning: unknown progress source."); return;
  }
  pvt_lastDisplaySeconds = now;
}

// --- the steps, each a class of its own -------------------------------------------

install::Services ActionInstall::pvt_StepServices() {
  return install::Services{pvt_gameFolder, GetName(), pvt_runContext, pvt_runContext.Events(),
                           *pvt_services, *pvt_services, *pvt_services, *pvt_services};
}

// Answers false only when a step fails. A stop request skips the remaining work but keeps the
// result true, so it is logged as aborted, the completion alert is still posted and no install
// error arises from it.
bool ActionInstall::ApplyBinDiffs(PatchEntry& entry) {
  pvt_services->SetSource(PROGRESS_SOURCE_INSTALL);
  PostAlert(qx::install_patch_bindiff_started_alert());
  // Every difference file is rebuilt inside the patch folder before anything reaches
  // the game folder: a failure there, a full disk included, leaves the game as it was.
  const install::Services services = pvt_StepServices();
  bool result = BinDiffRebuilder(services, entry).RebuildAll();
  if (result && !IsStopRequested()) {
    PatchBringIn bringIn(services, entry);
    // The short circuit keeps the game folder's files from being moved unless the space check and
    // then the program check have passed.
    result = bringIn.CheckSpace() && bringIn.ProvePrograms() && bringIn.MoveFiles();
  }
  if (result) {
    Log(LOG_INFO, IsStopRequested() ? L"apply bin-diffs. aborted" : L"apply bin-diffs. succeed");
    PostAlert(qx::install_patch_bindiff_complete_alert());
  }
  return result;
}

bool ActionInstall::RunPostUpdateProcesses(PatchEntry& entry) { return PostUpdateRunner(pvt_StepServices()).Run(entry); }

bool ActionInstall::CleanServiceFiles(PatchEntry& entry) { return ServiceCleaner(pvt_StepServices()).Clean(entry); }

void ActionInstall::RemoveServiceFile(PatchEntry& entry) { ServiceCleaner(pvt_StepServices()).RemoveServiceFile(entry); }

std::int32_t ActionInstall::CountUpdaterModules(const String& folder, const String& partName) {
  return static_cast<std::int32_t>(PostUpdateRunner::FindModules(folder, partName).size());
}

bool ActionInstall::ParseDiffFileName(const String& fileName, DiffFileName& parsed) {
  return BinDiffRebuilder::ParseDiffFileName(fileName, parsed);
}

bool ActionInstall::IsFileError(std::int32_t code) { return BinDiffRebuilder::IsFileError(code); }

bool ActionInstall::ShouldRetryDecode(const String& extension, bool targetExisted, std::int32_t code) {
  return BinDiffRebuilder::ShouldRetryDecode(extension, targetExisted, code);
}

bool ActionInstall::IsSkippableDecodeError(const String& extension, bool targetExisted, std::int32_t code) {
  return BinDiffRebuilder::IsSkippableDecodeError(extension, targetExisted, code);
}

// --- progress -----------------------------------------------------------------

void ActionInstall::ResetProgress(std::int32_t total) {
  // Clears the finished units together with the total, so no reader sees old progress measured
  // against a new total.
  std::lock_guard lock(pvt_lock);
  pvt_totalUnits = total;
  pvt_doneInEarlierPatches = 0.0f;
  pvt_doneInPatch = 0.0f;
  pvt_step = StepProgress();
}

void ActionInstall::OnBinDiffsDone() {
  std::lock_guard lock(pvt_lock);
  // Assigned, not added: the step counts with its full planned units however far its items got.
  // Clearing the step at the same time keeps its fraction from being counted twice.
  pvt_doneInPatch = static_cast<float>(pvt_context.current->binDiffUnits);
  pvt_step = StepProgress();
}

void ActionInstall::OnUpdatersDone() {
  std::lock_guard lock(pvt_lock);
  // The sum covers both steps, so the value is right whatever was recorded before.
  pvt_doneInPatch = static_cast<float>(pvt_context.current->binDiffUnits + pvt_context.current->updaterUnits);
  pvt_step = StepProgress();
}

// Moves the current patch's whole weight to the earlier ones, and so must run while current still
// points at it. With 30 difference units, 10 updater units and 5 service files, 45 is added.
void ActionInstall::OnPatchDone() {
  std::lock_guard lock(pvt_lock);
  const PatchEntry& entry = *pvt_context.current;
  pvt_doneInPatch = 0.0f;
  pvt_step = StepProgress();
  pvt_doneInEarlierPatches += static_cast<float>(entry.binDiffUnits + entry.updaterUnits) +
                              static_cast<float>(entry.service.GetFileCount());
}

void ActionInstall::PollDiffProgress() {
  std::lock_guard lock(pvt_lock);
  // The diff library is asked only during a decode in the install stage. The lock is held across
  // the call, so the destructor's cancel cannot overlap it.
  if (pvt_progressSource != PROGRESS_SOURCE_INSTALL || pvt_context.diff == nullptr || !pvt_decoding) return;
  int percent = 0;
  // The percentage goes to the step's first item, 40 becoming 0.4; with no items there is nowhere
  // to store it.
  if (pvt_context.diff->getProgress(&percent) && !pvt_step.items.empty())
    pvt_step.items[0].fraction = std::clamp(static_cast<float>(percent) / 100.0f, 0.0f, 1.0f);
}

double ActionInstall::GetProgress() {
  // Runs before the lock is taken here, as it takes the same lock itself.
  PollDiffProgress();
  std::lock_guard lock(pvt_lock);
  // Until a total is set the answer is 0, which avoids a division by zero and keeps the display
  // silent.
  if (pvt_totalUnits == 0) return 0.0;
  // With 45 units from earlier patches, 30 in this one and half of a step weighing 10, 80 of 200
  // units give 0.4.
  const double done = static_cast<double>(pvt_doneInEarlierPatches) + pvt_doneInPatch +
                      static_cast<double>(pvt_step.Fraction()) * pvt_step.stepWeight;
  return std::clamp(done / pvt_totalUnits, 0.0, 1.0);
}

