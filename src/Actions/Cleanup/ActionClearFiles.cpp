/*
 * Runs the shared part of a clearing on a worker thread, while the owner's steps only start it and
 * notice its end. The scan reports through FileCallback to the derived class, which queues what it
 * wants gone; deletions report through the same callback and raise the done count.
 */
#include "Actions/Cleanup/ActionClearFiles.h"

#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSafePath.h"
#include "Platform/FileSystem.h"

ActionClearFiles::ActionClearFiles(const qx::String& name, const qx::String& gameFolder)
    : Action(name), pvt_root(gameFolder) {}

double ActionClearFiles::GetProgress() {
  const std::int32_t total = pvt_total.Load();
  if (total <= 0) return 0.0;
  const double progress = static_cast<double>(pvt_done.Load()) / total;
  // Three done of four queued reads 0.75; a done count above the total is held at 1.0.
  return progress > 1.0 ? 1.0 : progress;
}

void ActionClearFiles::OnRun() {
  if (!pvt_worker.IsStarted()) {
    pvt_worker.Start([this] { Work(); }, [this] { WakeOwner(); });
  }
  // Ended joins the thread, after which IsStarted is false again, so finishing belongs in this
  // same step: another OnRun would start the work anew.
  if (pvt_worker.Ended()) SetFinished();
}

void ActionClearFiles::StopWorker() { pvt_worker.StopAndWait(); }

qx::utils::SYS_FILE_CALLBACK ActionClearFiles::FileCallback() {
  return [this](qx::utils::SYS_FILE_OPERATION operation, const wchar_t* source, const wchar_t*, bool, std::int64_t,
                std::int64_t) {
    if (pvt_worker.StopRequested()) return false;
    if (operation == qx::utils::SYS_FO_DELETE_FOLDER || operation == qx::utils::SYS_FO_DELETE_FILE) {
      // Load and Set are two steps, not one atomic addition; the count holds because the worker
      // alone writes it.
      pvt_done.Set(pvt_done.Load() + 1);
    } else if (operation == qx::utils::SYS_FO_SCAN) {
      OnScanned(source);
    }
    return true;
  };
}

bool ActionClearFiles::ScanSources() {
  for (const qx::String& path : pvt_sources) {
    if (!MayDelete(path)) continue;
    try {
      if (!qx::utils::SysScanFolder(path, FileCallback())) return false;
    } catch (const qx::Exception& e) {
      Log(LOG_ERROR, qx::String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
      return false;
    }
  }
  return true;
}

void ActionClearFiles::Enqueue(const qx::String& path) {
  pvt_queue.push_back(path);
  pvt_total.Set(pvt_total.Load() + 1);
}

bool ActionClearFiles::MayDelete(const qx::String& path) const {
  // Nothing there to harm: the operation itself answers for a missing entry.
  if (qx::platform::LookupEntry(path).kind == qx::platform::EntryKind::Missing) return true;
  if (qx::utils::IsEntryInsideFolder(pvt_root, path)) return true;
  Log(LOG_WARNING, qx::String::Format(L"%s: not inside the game folder \"%s\", left alone: \"%s\"", GetName(),
                                      pvt_root, path));
  return false;
}
