/*
 * Installs the patches of one part on a worker thread while the owner's side reports on it. Start
 * shows the first status; each OnRun then starts or checks the worker, turns its alerts into page
 * messages, refreshes the progress and ends the action once the worker is done or an error came
 * up. The worker weighs the work in Prepare and then takes the patches in order: binary diffs,
 * updaters, cleaning up. Progress figures, the current patch and the diff engine are shared under
 * pvt_lock. Patches and the updaters-only mode must be set before the first OnRun, since the
 * worker reads them without that lock.
 */
#include "Actions/ActionInstall.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>

#include "Actions/PageState.h"
#include "Actions/DiskSpaceText.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

// Whole seconds since the machine started.
std::int64_t TickSeconds() { return static_cast<std::int64_t>(qx::platform::GetTickCount64() / 1000u); }

bool EndsWith(const String& text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The mean of the item fractions by weight: weight 3 at 0.5 and weight 1 at 1.0 give 2.5 / 4 =
// 0.625. A step without weights answers 0 rather than dividing by zero.
float ActionInstall::StepProgress::Fraction() const {
  double sum = 0.0;
  std::int64_t weights = 0;
  for (const ProgressItem& item : items) {
    sum += static_cast<double>(item.fraction) * item.weight;
    weights += item.weight;
  }
  return weights == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(weights));
}

ActionInstall::ActionInstall(const String& partName, const String& diffFolder)
    : Action(partName), pvt_diffFolder(diffFolder) {
  pvt_context.owner = this;
  // The end iterator stands for "no patch is current".
  pvt_context.current = pvt_context.patches.end();
  pvt_context.partName = partName;
  pvt_context.partTitle = qx::Content::GetSelectedChainText(partName);
}

ActionInstall::~ActionInstall() {
  // The flag is set before the cancel, so a worker between two diffs sees the stop as well. The
  // join below happens outside the lock, because the worker takes that lock on its way out and the
  // two would wait for each other.
  pvt_stopFlag.Set(1);
  {
    std::lock_guard lock(pvt_lock);
    // Under the lock, ReleasePnxdiff cannot free the engine between the null check and the cancel.
    if (pvt_context.diff != nullptr) pvt_context.diff->cancel();
    pvt_decoding = false;
  }
  // No time limit: a worker inside a diff engine that ignores the cancel is waited for.
  if (pvt_thread.joinable()) pvt_thread.join();
  ResetProgress(0);
  std::lock_guard lock(pvt_lock);
  pvt_context.patches.clear();
  pvt_context.current = pvt_context.patches.end();
  pvt_progressSource = PROGRESS_SOURCE_NONE;
}

void ActionInstall::SetUpdatersOnly(bool updatersOnly) { pvt_context.updatersOnly = updatersOnly; }

void ActionInstall::AddPatch(const String& folder) {
  PatchEntry entry;
  // The folder ends up with exactly one closing slash: "/a/b//" becomes "/a/b/". A lone "/" stays,
  // and an empty folder stays empty, which Prepare skips.
  entry.folder = folder;
  while (entry.folder.size() > 1 && entry.folder.back() == L'/') entry.folder.pop_back();
  if (!entry.folder.empty() && entry.folder.back() != L'/') entry.folder += L'/';
  entry.service.SetFolder(entry.folder);
  entry.service.Load();
  pvt_context.patches.push_back(std::move(entry));
  // Adding an entry can invalidate the old end iterator, so the "no patch" mark is set anew.
  pvt_context.current = pvt_context.patches.end();
}

String ActionInstall::GameFolder() const {
  const wchar_t* unc = qx::utils::PathVariables::Instance().GetWorkingDirUnc();
  String folder = unc != nullptr ? unc : L"";
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

// --- the activity's side ------------------------------------------------------

bool ActionInstall::Start() {
  PageState& posts = PageState::Current();
  String text;
  if (pvt_context.updatersOnly) {
    posts.SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    posts.LaunchButtonState(false);
    text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT");
  } else {
    posts.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    text = ActionText(L"UPDATE_TARGET_STATE_INSTALL_INIT");
  }
  posts.SetStatusMsg(String::Format(L"%s %s", pvt_context.partTitle, text).c_str(), STATUS_TYPE_INSTALLING, 0);
  posts.SetProgressBar(0, L"", nullptr);
  // Counts as a display, so the first progress text waits until the seconds counter has moved on.
  pvt_lastDisplaySeconds = TickSeconds();
  return true;
}

void ActionInstall::OnRun() {
  // The worker's state is taken before the alerts are drained. The worker posts its last alert
  // before it reports its end, so the pass that finds it ended also sees that alert. The other way
  // round, an error posted between the two steps could be missed and the action would finish as a
  // success.
  const bool running = pvt_OnRunThread();
  String errorText;
  const bool ok = HandleAlerts(errorText);
  // After an error the progress is left alone, or it would overwrite the failed state that
  // HandleAlerts has just shown.
  if (ok) UpdateProgressDisplay();
  if (running && ok) return;
  PageState& posts = PageState::Current();
  if (!ok) {
    // An error ends the action even while the worker is still running; the destructor then stops
    // it and waits for it.
    SetFailed();
    PostLaunchButtonFromChain();
    posts.CriticalError(pvt_context.partTitle.c_str(), errorText.c_str(), 0);
  } else {
    posts.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    PostLaunchButtonFromChain();
  }
  SetFinished();
}

bool ActionInstall::pvt_OnRunThread() {
  // The thread is started once. After the join it is no longer joinable, but pvt_threadEnded stays
  // set and keeps a later call from starting a second one.
  if (!pvt_thread.joinable() && !pvt_threadEnded.load()) {
    try {
      pvt_thread = std::thread([this] { InstallThread(); });
    } catch (const std::system_error& e) {
      QX_THROW_SYS(qx::platform::ErrorFromErrno(e.code().value()));
    }
  }
  // The worker sets the flag as its last act, so this join hardly waits.
  if (pvt_thread.joinable() && pvt_threadEnded.load()) pvt_thread.join();
  return pvt_thread.joinable();
}

void ActionInstall::PostLaunchButtonFromChain() {
  bool reached = false;
  {
    // The scope gives the preferences back before the page is told.
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    reached = prefs->GetChainsConfig().HasReachedAppType();
  }
  PageState::Current().LaunchButtonState(reached);
}

// Drains the alert queue and stops at the first error that ends the installation, with its text in
// errorText; alerts behind it stay queued. True means that nothing fatal was found.
bool ActionInstall::HandleAlerts(String& errorText) {
  errorText.clear();
  PageState& posts = PageState::Current();
  while (std::unique_ptr<qx::Alert> alert = PopAlert()) {
    // Every alert marks a statistics report as pending, progress alerts included.
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
    const qx::Alert* a = alert.get();
    if (a->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      // With several patches the diffs of the next one follow the updaters of the last, so the
      // cancel button that the updaters disabled has to come back here.
      if (dynamic_cast<const qx::install_patch_bindiff_started_alert*>(a) != nullptr) {
        posts.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
      } else if (dynamic_cast<const qx::install_patch_updaters_started_alert*>(a) != nullptr) {
        const String text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT");
        posts.SetStatusMsg(String::Format(L"%s %s", pvt_context.partTitle, text).c_str(), STATUS_TYPE_INSTALLING, 0);
        posts.SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
        posts.LaunchButtonState(false);
      } else if (dynamic_cast<const qx::updater_complete_alert*>(a) != nullptr) {
        pvt_updatersRan = true;
      }
      continue;
    }
    // Categories other than progress and error have no effect on the page.
    if (a->GetCategory() != qx::ALERT_CATEGORY_ERROR) continue;
    // The file was skipped and the part marked for an integrity check.
    if (dynamic_cast<const qx::install_patch_bindiff_apply_error*>(a) != nullptr ||
        dynamic_cast<const qx::install_patch_bindiff_format_error*>(a) != nullptr ||
        dynamic_cast<const qx::install_patch_bindiff_checksum_error*>(a) != nullptr) {
      continue;
    }
    posts.FailedState(ActionText(L"UPDATE_STATE_CANCELED").c_str());
    if (const auto* full = dynamic_cast<const qx::install_patch_bindiff_not_enough_space_error*>(a)) {
      // The disk that ran out, which need not be the downloads' one.
      const wchar_t* patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
      const String disk = !full->GetDisk().empty() ? full->GetDisk() : String(patchPath != nullptr ? patchPath : L"");
      errorText = qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(disk), full->GetNeeded());
    } else if (dynamic_cast<const qx::install_patch_bindiff_mark_integrity_error*>(a) != nullptr) {
      errorText = String::Format(ActionText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                                 qx::utils::WrapDialogPath(a->GetDetail().c_str()));
    } else {
      errorText = ActionText(L"UPDATE_ERROR_INSTALL_PATCH");
    }
    return false;
  }
  return true;
}

void ActionInstall::UpdateProgressDisplay() {
  std::int32_t source = PROGRESS_SOURCE_NONE;
  {
    // The source is copied in a scope of its own because GetProgress takes the same lock.
    std::lock_guard lock(pvt_lock);
    source = pvt_progressSource;
  }
  // The fraction is cut, not rounded: 0.379 shows as 37, and 100 appears only when all units are
  // done.
  const auto percent = static_cast<std::int32_t>(GetProgress() * 100.0);
  const std::int64_t now = TickSeconds();
  // Limits the display to one update per counted second. Nothing is shown at 0 percent or before a
  // source is set, so the text from Start stays until then.
  if (percent == 0 || now - pvt_lastDisplaySeconds <= 0 || source == PROGRESS_SOURCE_NONE) return;
  PageState& posts = PageState::Current();
  posts.SetProgressBar(percent, L"", nullptr);
  String text;
  switch (source) {
    case PROGRESS_SOURCE_INSTALL: text = ActionText(L"UPDATE_TARGET_STATE_INSTALL_PROGRESS"); break;
    case PROGRESS_SOURCE_UPDATERS: text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS"); break;
    case PROGRESS_SOURCE_CLEAR: text = ActionText(L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"); break;
    default: Log(LOG_WARNING, L"Internal warning: unknown progress source."); break;
  }
  const String status = String::Format(L"%s %s", pvt_context.partTitle, text);
  // A localized text may carry a placeholder for the percentage.
  const String withPercent = String::Format(status.c_str(), percent);
  posts.SetStatusMsg(withPercent.empty() ? status.c_str() : withPercent.c_str(), STATUS_TYPE_INSTALLING, 0);
  pvt_lastDisplaySeconds = now;
}

void ActionInstall::LogAndPostAlert(const qx::Alert& alert) {
  // Called on the worker, which does not touch the page; the posted alert reaches it through
  // HandleAlerts.
  Log(LOG_ERROR, String::Format(L"apply bin-diffs. what: %s. msg: %s", alert.GetName(), alert.GetDetail()).c_str());
  PostAlert(alert);
}

// --- progress -----------------------------------------------------------------

void ActionInstall::SetProgressSource(std::int32_t source) {
  std::lock_guard lock(pvt_lock);
  pvt_progressSource = source;
}

void ActionInstall::SetStepProgress(const StepProgress& step) {
  std::lock_guard lock(pvt_lock);
  pvt_step = step;
}

void ActionInstall::SetItemProgress(unsigned index, float fraction) {
  std::lock_guard lock(pvt_lock);
  // A late report for a step that is already cleared finds no item and is dropped.
  if (index < pvt_step.items.size()) pvt_step.items[index].fraction = std::clamp(fraction, 0.0f, 1.0f);
}

void ActionInstall::AddDoneUnits(std::int32_t units) {
  std::lock_guard lock(pvt_lock);
  pvt_doneInPatch += static_cast<float>(units);
}

void ActionInstall::FinishStep() {
  std::lock_guard lock(pvt_lock);
  // The weight moves to the done units and the step is cleared under one lock, so a reader sees
  // the step counted neither twice nor not at all.
  pvt_doneInPatch += static_cast<float>(pvt_step.stepWeight);
  pvt_step = StepProgress();
}

void ActionInstall::ResetProgress(std::int32_t total) {
  std::lock_guard lock(pvt_lock);
  // A total of 0 makes GetProgress answer 0 instead of dividing.
  pvt_totalUnits = total;
  pvt_doneInEarlierPatches = 0.0f;
  pvt_doneInPatch = 0.0f;
  pvt_step = StepProgress();
}

void ActionInstall::OnBinDiffsDone() {
  std::lock_guard lock(pvt_lock);
  // Set to the planned units, not added to, so files that were skipped or not counted leave no gap
  // before the updaters.
  pvt_doneInPatch = static_cast<float>(pvt_context.current->binDiffUnits);
  pvt_step = StepProgress();
}

void ActionInstall::OnUpdatersDone() {
  std::lock_guard lock(pvt_lock);
  // Set to the planned sum for the same reason as in OnBinDiffsDone.
  pvt_doneInPatch = static_cast<float>(pvt_context.current->binDiffUnits + pvt_context.current->updaterUnits);
  pvt_step = StepProgress();
}

void ActionInstall::OnPatchDone() {
  std::lock_guard lock(pvt_lock);
  const PatchEntry& entry = *pvt_context.current;
  pvt_doneInPatch = 0.0f;
  pvt_step = StepProgress();
  // These are the three shares that Prepare adds to the total for a patch: 40 diff units, 10
  // updater units and 5 service files move 55 units to the earlier patches.
  pvt_doneInEarlierPatches += static_cast<float>(entry.binDiffUnits + entry.updaterUnits) +
                              static_cast<float>(entry.service.GetFileCount());
}

void ActionInstall::PollDiffProgress() {
  // The lock is held across the query to the engine, so that the worker cannot release it
  // meanwhile. The engine's percentage goes to the first item of the step, which stands for the
  // file being decoded.
  std::lock_guard lock(pvt_lock);
  if (pvt_progressSource != PROGRESS_SOURCE_INSTALL || pvt_context.diff == nullptr || !pvt_decoding) return;
  int percent = 0;
  if (pvt_context.diff->getProgress(&percent) && !pvt_step.items.empty())
    pvt_step.items[0].fraction = std::clamp(static_cast<float>(percent) / 100.0f, 0.0f, 1.0f);
}

double ActionInstall::GetProgress() {
  // Takes the lock itself and so has to run before the lock below.
  PollDiffProgress();
  std::lock_guard lock(pvt_lock);
  if (pvt_totalUnits == 0) return 0.0;
  // With 200 units in total, 55 from earlier patches, 20 from this one and a step of weight 10
  // half done, the answer is (55 + 20 + 5) / 200 = 0.4.
  const double done = static_cast<double>(pvt_doneInEarlierPatches) + pvt_doneInPatch +
                      static_cast<double>(pvt_step.Fraction()) * pvt_step.stepWeight;
  return std::clamp(done / pvt_totalUnits, 0.0, 1.0);
}

// --- the worker -----------------------------------------------------------------

void ActionInstall::InstallThread() {
  // An exception that leaves a thread function ends the whole process, so everything is caught
  // here and handed on as an alert.
  try {
    InstallWork();
  } catch (const qx::Exception& e) {
    // The steps report their own failures; this is what escaped them.
    LogAndPostAlert(e);
  } catch (const std::exception& e) {
    LogAndPostAlert(qx::UsrException(String(e.what()).c_str(), QX_SITE));
  } catch (...) {
    LogAndPostAlert(qx::UsrException(L"Unknown error", QX_SITE));
  }
  // Covers the early returns and exceptions of InstallWork; after a normal run the engine is
  // already released and this does nothing.
  ReleasePnxdiff();
  // Must stay last: once it is set, OnRun joins the thread and may finish the action.
  pvt_threadEnded = true;
}

void ActionInstall::InstallWork() {
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnPartInstallStarted(); });
  // Prepare also answers true when a stop broke off its scan, hence the second check.
  if (!Prepare() || IsStopRequested()) return;
  if (pvt_context.updatersOnly) {
    {
      std::lock_guard lock(pvt_lock);
      // Prepare has left exactly one entry in this mode, so the first one exists.
      pvt_context.current = pvt_context.patches.begin();
    }
    if (RunPostUpdateProcesses(*pvt_context.current) && !IsStopRequested()) OnUpdatersDone();
    return;
  }
  if (InitPnxdiff() != 0) return;
  bool ok = false;
  for (auto it = pvt_context.patches.begin(); it != pvt_context.patches.end(); ++it) {
    {
      std::lock_guard lock(pvt_lock);
      // The owner's side may be reading progress, so the current patch changes only under the
      // lock.
      pvt_context.current = it;
    }
    ok = ApplyBinDiffs(*it);
    if (!ok || IsStopRequested()) break;
    OnBinDiffsDone();
    ok = RunPostUpdateProcesses(*it);
    if (!ok || IsStopRequested()) break;
    OnUpdatersDone();
    ok = CleanServiceFiles(*it);
    // Runs whatever CleanServiceFiles answered; its result is looked at afterwards.
    RemoveServiceFile(*it);
    if (!ok || IsStopRequested()) break;
    OnPatchDone();
  }
  ReleasePnxdiff();
  // The value is the answer of the last step that ran. A stop does not change it, and an empty
  // patch list leaves it false.
  StatisticsCollector::Report([ok](StatisticsCollector& collector) { collector.OnPartInstallFinished(ok); });
}

void ActionInstall::ReleasePnxdiff() {
  // The destructor and PollDiffProgress use the engine under the same lock, so they find either a
  // live engine or null. Clearing the pointer makes a second call harmless.
  std::lock_guard lock(pvt_lock);
  if (pvt_context.diff != nullptr) pvt_diffModule.releasePnxDiff(pvt_context.diff);
  pvt_context.diff = nullptr;
}

bool ActionInstall::LoadDiffLibrary() {
  if (pvt_diffModule.IsLoaded()) return true;
  if (!pvt_diffModule.Load(pvt_diffFolder)) return false;
  int count = 0;
  const wchar_t** list = pvt_diffModule.getValidDecodeExtList(&count);
  pvt_diffExtensions.clear();
  for (int i = 0; list != nullptr && i < count; ++i) {
    // The library lists extensions without the dot; it is added because IsDiffFileName compares
    // with it.
    if (list[i] != nullptr && *list[i] != L'\0') pvt_diffExtensions.push_back(String(L".") + list[i]);
  }
  // The library applies the rsync methods of other block lengths too, though
  // its list of decodable extensions leaves them out.
  for (const wchar_t* more : {L".rdiff512", L".rdiff8192"}) {
    if (std::find(pvt_diffExtensions.begin(), pvt_diffExtensions.end(), more) == pvt_diffExtensions.end())
      pvt_diffExtensions.push_back(more);
  }
  return true;
}

// Needs the list that LoadDiffLibrary fills; before that no name matches. Only the last extension
// counts and case matters: "/a/data.bin.rdiff512" is a diff, while in "/a.b/data" the dot belongs
// to the folder.
bool ActionInstall::IsDiffFileName(const String& path) const {
  const std::size_t slash = path.rfind(L'/');
  const std::size_t dot = path.rfind(L'.');
  if (dot == String::npos || (slash != String::npos && dot < slash)) return false;
  const std::wstring_view extension = std::wstring_view(path).substr(dot);
  return std::find(pvt_diffExtensions.begin(), pvt_diffExtensions.end(), extension) != pvt_diffExtensions.end();
}

bool ActionInstall::Prepare() {
  if (pvt_context.updatersOnly) {
    SetProgressSource(PROGRESS_SOURCE_UPDATERS);
    std::int32_t units = 0;
    {
      std::lock_guard lock(pvt_lock);
      // Patches added before are dropped in this mode; a single entry without a folder remains to
      // carry the updater units.
      pvt_context.patches.clear();
      pvt_context.patches.emplace_back();
      pvt_context.current = pvt_context.patches.end();
      PatchEntry& entry = pvt_context.patches.front();
      entry.updaterUnits = kUpdaterUnits * CountUpdaterModules(GameFolder(), pvt_context.partName);
      units = entry.updaterUnits;
    }
    // ResetProgress takes the lock itself, which is why the units were copied out of the scope
    // above.
    ResetProgress(units);
    return true;
  }

  SetProgressSource(PROGRESS_SOURCE_INSTALL);
  // Has to come before the scan, since ScanCallback sorts the files by the library's extensions.
  if (!LoadDiffLibrary()) {
    LogAndPostAlert(qx::install_patch_bindiff_init_error(
        0, String::Format(L"Unable initialize pnxdiff library. %s", pvt_diffModule.ErrorText()).c_str()));
    StatisticsCollector::ReportInterrupted();
    return false;
  }
  std::int32_t total = 0;
  for (auto it = pvt_context.patches.begin(); it != pvt_context.patches.end(); ++it) {
    {
      std::lock_guard lock(pvt_lock);
      // ScanCallback files its records under the current patch, so it is set before each scan.
      pvt_context.current = it;
    }
    String top = it->folder;
    while (top.size() > 1 && top.back() == L'/') top.pop_back();
    // A patch whose folder is empty or does not exist is no error; it simply gets no files.
    if (top.empty() || !qx::utils::SysPathExists(top.c_str())) continue;
    try {
      if (!qx::utils::SysScanFolder(top.c_str(), std::bind_front(&ActionInstall::ScanCallback, this))) {
        PostAlert(qx::install_patch_bindiff_complete_alert());
        Log(LOG_INFO, L"apply bin-diffs. aborted");
        // The callback ends the scan only on a stop request. That is no failure, so the answer is
        // true and InstallWork leaves on its own check.
        return true;
      }
    } catch (const qx::Exception& e) {
      LogAndPostAlert(e);
      return false;
    }
    it->binDiffUnits = 0;
    // A diff weighs kDiffFileUnits and another file 1, so the bar follows the expected work rather
    // than the number of files.
    for (const auto& [path, record] : it->files) it->binDiffUnits += record.weight;
    total += it->binDiffUnits;
    it->updaterUnits = kUpdaterUnits * CountUpdaterModules(it->folder, pvt_context.partName);
    total += it->updaterUnits;
  }
  SetProgressSource(PROGRESS_SOURCE_CLEAR);
  // Cleaning counts one unit per service file, also for patches whose folder was skipped above.
  for (const PatchEntry& entry : pvt_context.patches) total += static_cast<std::int32_t>(entry.service.GetFileCount());
  ResetProgress(total);
  return true;
}

bool ActionInstall::ScanCallback(qx::utils::SYS_FILE_OPERATION operation, const wchar_t* source, const wchar_t*,
                                 bool, std::int64_t, std::int64_t) {
  // Answering false breaks off the scan, so a stop takes effect at the next entry.
  if (IsStopRequested()) return false;
  if (operation != qx::utils::SYS_FO_SCAN || source == nullptr) return true;
  const String path(source);
  // These entries get no record and so add nothing to the weight of the patch.
  if (EndsWith(path, L"/.unpack") || EndsWith(path, L".killme")) return true;
  FileRecord record;
  record.root = pvt_context.current->folder;
  record.isDiff = IsDiffFileName(path);
  record.weight = record.isDiff ? kDiffFileUnits : 1;
  // A path that is already recorded keeps its first record.
  pvt_context.current->files.emplace(path, record);
  return true;
}

// Sleeps in slices so that a stop is noticed within about 50 ms: 120 ms become 50, 50 and 20. True
// means that a stop was requested, not that the time ran out.
bool ActionInstall::Pause(std::uint32_t milliseconds) const {
  constexpr std::uint32_t kStep = 50;
  while (milliseconds > 0 && !IsStopRequested()) {
    const std::uint32_t step = std::min(milliseconds, kStep);
    qx::platform::Sleep(step);
    milliseconds -= step;
  }
  return IsStopRequested();
}
