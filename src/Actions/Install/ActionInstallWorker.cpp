// The install worker: the patches prepared, the diff library loaded, each patch's
// steps run in turn, and the services those steps share.
#include <algorithm>
#include <exception>
#include <functional>

#include "Actions/Install/ActionInstall.h"
#include "Actions/Install/ActionInstallServices.h"
#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Diff/DiffEngines.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"

using qx::String;

namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWith(const String& text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The cleanup stands after the handlers, so it runs whether the work ended normally or threw. The
// end flag is set before WakeOwner, so an owner that wakes finds it already set.
void ActionInstall::InstallThread() {
  try {
    InstallWork();
  } catch (const qx::Exception& e) {
    // The steps report their own failures; this is what escaped them.
    pvt_services->LogAndPost(e);
  } catch (const std::exception& e) {
    pvt_services->LogAndPost(qx::UsrException(String(e.what()).c_str(), QX_SITE));
  } catch (...) {
    pvt_services->LogAndPost(qx::UsrException(L"Unknown error", QX_SITE));
  }
  ReleasePnxdiff();
  pvt_threadEnded = true;
  WakeOwner();
}

void ActionInstall::InstallWork() {
  pvt_runContext.Events().Emit(event::InstallStarted{});
  // Prepare also returns true when its scan was cut short, so the stop has to be checked
  // separately.
  if (!Prepare() || IsStopRequested()) return;
  if (pvt_context.updatersOnly) {
    {
      // PrepareUpdatersOnly leaves the cursor at the end of the list; it must point at the single
      // placeholder entry before it is dereferenced below.
      std::lock_guard lock(pvt_lock);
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
      pvt_context.current = it;
    }
    // Each step runs only if the one before it succeeded and no stop came in between, and its
    // On... call follows only then. A failure in one patch also keeps the later patches from
    // starting.
    ok = ApplyBinDiffs(*it);
    if (!ok || IsStopRequested()) break;
    OnBinDiffsDone();
    ok = RunPostUpdateProcesses(*it);
    if (!ok || IsStopRequested()) break;
    OnUpdatersDone();
    ok = CleanServiceFiles(*it);
    // Runs before the result of the cleaning is tested, so the service file is removed after a
    // failed cleaning too.
    RemoveServiceFile(*it);
    if (!ok || IsStopRequested()) break;
    OnPatchDone();
  }
  // Released before the finish event goes out; the second call in InstallThread then finds null
  // and does nothing.
  ReleasePnxdiff();
  // Carries the result of the last step that ran, or false when the patch list was empty.
  pvt_runContext.Events().Emit(event::InstallFinished{ok});
}

// Releasing and clearing the pointer happen under one lock, so no thread that takes the lock can
// pick up a released object. Null makes a repeated call harmless.
void ActionInstall::ReleasePnxdiff() {
  std::lock_guard lock(pvt_lock);
  if (pvt_context.diff != nullptr) pvt_diffModule.releasePnxDiff(pvt_context.diff);
  pvt_context.diff = nullptr;
}

// Prepare makes the first call and InitPnxdiff repeats it, which returns at once when the library
// is loaded. The extensions are kept with their leading dot, the form IsDiffFileName compares.
bool ActionInstall::LoadDiffLibrary() {
  if (pvt_diffModule.IsLoaded()) return true;
  if (!pvt_diffModule.Load(pvt_diffFolder)) return false;
  int count = 0;
  const wchar_t** list = pvt_diffModule.getValidDecodeExtList(&count);
  pvt_diffExtensions.clear();
  for (int i = 0; list != nullptr && i < count; ++i) {
    // An empty entry would become a bare dot and match every file name that ends in one.
    if (list[i] != nullptr && *list[i] != L'\0') pvt_diffExtensions.push_back(String(L".") + list[i]);
  }
  // The library applies the engines it leaves out of its list of decodable
  // extensions too (the rsync methods of other block lengths).
  for (const pnxdiff::DiffEngine& engine : pnxdiff::DiffEngines()) {
    const String more = String(L".") + engine.method;
    if (std::find(pvt_diffExtensions.begin(), pvt_diffExtensions.end(), more) == pvt_diffExtensions.end())
      pvt_diffExtensions.push_back(more);
  }
  return true;
}

// The last dot counts only if it comes after the last slash: "data.v2/readme" has no extension,
// while "data/a.b.c" has ".c".
bool ActionInstall::IsDiffFileName(const String& path) const {
  const std::size_t slash = path.rfind(L'/');
  const std::size_t dot = path.rfind(L'.');
  if (dot == String::npos || (slash != String::npos && dot < slash)) return false;
  const std::wstring_view extension = std::wstring_view(path).substr(dot);
  return std::find(pvt_diffExtensions.begin(), pvt_diffExtensions.end(), extension) != pvt_diffExtensions.end();
}

bool ActionInstall::PrepareUpdatersOnly() {
  pvt_services->SetSource(PROGRESS_SOURCE_UPDATERS);
  std::int32_t units = 0;
  {
    std::lock_guard lock(pvt_lock);
    // Clearing the list invalidates the cursor, so it is set again below. The one empty entry
    // stands in for a patch, so that RunPostUpdateProcesses has something to work on.
    pvt_context.patches.clear();
    pvt_context.patches.emplace_back();
    pvt_context.current = pvt_context.patches.end();
    PatchEntry& entry = pvt_context.patches.front();
    entry.updaterUnits = kUpdaterUnits * CountUpdaterModules(pvt_gameFolder, pvt_context.partName);
    units = entry.updaterUnits;
  }
  ResetProgress(units);
  return true;
}

bool ActionInstall::Prepare() {
  if (pvt_context.updatersOnly) return PrepareUpdatersOnly();
  pvt_services->SetSource(PROGRESS_SOURCE_INSTALL);
  if (!LoadDiffLibrary()) {
    pvt_services->LogAndPost(qx::install_patch_bindiff_init_error(
        0, String::Format(L"Unable initialize pnxdiff library. %s", pvt_diffModule.ErrorText()).c_str()));
    pvt_runContext.Events().Emit(event::InstallInterrupted{});
    return false;
  }
  std::int32_t total = 0;
  for (auto it = pvt_context.patches.begin(); it != pvt_context.patches.end(); ++it) {
    {
      // ScanCallback files what it finds under the current patch, so the cursor has to move before
      // the scan starts.
      std::lock_guard lock(pvt_lock);
      pvt_context.current = it;
    }
    // Trailing slashes are cut but a lone "/" is kept: "patch//" becomes "patch". A patch whose
    // folder is empty or absent is skipped and adds no diff or updater units.
    String top = it->folder;
    while (top.size() > 1 && top.back() == L'/') top.pop_back();
    if (top.empty() || !qx::utils::SysPathExists(top.c_str())) continue;
    try {
      // False means the scan was stopped, not that it failed. True is returned so that InstallWork
      // leaves through its own stop check.
      if (!qx::utils::SysScanFolder(top.c_str(), std::bind_front(&ActionInstall::ScanCallback, this))) {
        PostAlert(qx::install_patch_bindiff_complete_alert());
        Log(LOG_INFO, L"apply bin-diffs. aborted");
        return true;
      }
    } catch (const qx::Exception& e) {
      pvt_services->LogAndPost(e);
      return false;
    }
    it->binDiffUnits = 0;
    // Two diff files and three others make 2 * kDiffFileUnits + 3 units.
    for (const auto& [path, record] : it->files) it->binDiffUnits += record.weight;
    total += it->binDiffUnits;
    it->updaterUnits = kUpdaterUnits * CountUpdaterModules(it->folder, pvt_context.partName);
    total += it->updaterUnits;
  }
  pvt_services->SetSource(PROGRESS_SOURCE_CLEAR);
  // Service files count one unit each, also for patches whose folder was skipped above.
  for (const PatchEntry& entry : pvt_context.patches) total += static_cast<std::int32_t>(entry.service.GetFileCount());
  ResetProgress(total);
  return true;
}

bool ActionInstall::ScanCallback(qx::utils::SYS_FILE_OPERATION operation, const wchar_t* source, const wchar_t*,
                                 bool, std::int64_t, std::int64_t) {
  // Returning false ends the scan; returning true goes on, also for entries that are passed over.
  if (IsStopRequested()) return false;
  if (operation != qx::utils::SYS_FO_SCAN || source == nullptr) return true;
  const String path(source);
  // These names are left out of the file list, so they add no weight to the progress total.
  if (EndsWith(path, L"/.unpack") || EndsWith(path, L".killme")) return true;
  FileRecord record;
  record.root = pvt_context.current->folder;
  record.isDiff = IsDiffFileName(path);
  record.weight = record.isDiff ? kDiffFileUnits : 1;
  pvt_context.current->files.emplace(path, record);
  return true;
}

// Returns 0 when a diff object is ready, including one that was there before, and 1 after posting
// the error and sending InstallInterrupted.
std::int32_t ActionInstall::InitPnxdiff() {
  pnxdiff::pnxdiffInterface* existing = nullptr;
  {
    std::lock_guard lock(pvt_lock);
    existing = pvt_context.diff;
  }
  if (existing != nullptr) {
    Log(LOG_WARNING, L"apply bin-diffs. Unable initialize pnxdiff library, pnxdiff object already created.");
    return 0;
  }
  String failure;
  try {
    if (LoadDiffLibrary()) {
      // Creating and storing the object share one lock. It is released at the end of this block,
      // before a failure is reported.
      std::lock_guard lock(pvt_lock);
      pvt_context.diff = pvt_diffModule.getPnxdiff();
      if (pvt_context.diff != nullptr) return 0;
    }
    failure = L"Unable initialize pnxdiff library. Object is NULL.";
  } catch (const qx::Exception& e) {
    failure = e.GetDetail();
  } catch (...) {
    failure = L"Unable initialize pnxdiff library. Unknown error";
  }
  pvt_services->LogAndPost(qx::install_patch_bindiff_init_error(0, failure.c_str()));
  pvt_runContext.Events().Emit(event::InstallInterrupted{});
  return 1;
}
