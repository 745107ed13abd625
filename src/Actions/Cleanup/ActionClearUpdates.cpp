/*
 * Scans the given folders for plain files that are old and not protected, queues them, then
 * deletes them one by one with retries. All of this runs on the worker thread. A stop request ends
 * the scan, a deletion or a retry pause, and the rest of the queue is then left.
 */
#include "Actions/Cleanup/ActionClearUpdates.h"

#include <chrono>

#include "Actions/Cleanup/ProtectedFiles.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Platform/FileSystem.h"

namespace {

// 604,800,000,000,000 ns; the LL factors keep the product in 64 bits.
constexpr std::int64_t kKeepNanoseconds = 7LL * 24 * 60 * 60 * 1000000000LL;
constexpr int kDeleteRetries = 5;
constexpr std::uint32_t kRetryPauseMs = 1000;

}  // namespace

ActionClearUpdates::ActionClearUpdates(const qx::String& name, const qx::String& gameFolder,
                                       const ProtectedFiles& kept)
    : ActionClearFiles(name, gameFolder), pvt_kept(kept) {}

ActionClearUpdates::~ActionClearUpdates() { StopWorker(); }

void ActionClearUpdates::SetFolder(const qx::String& folder) { pvt_sources.push_back(folder); }

void ActionClearUpdates::ProtectFile(ProtectedFiles& kept, const qx::String& path) { kept.Protect(path); }

bool ActionClearUpdates::IsOld(std::int64_t now, std::int64_t modified) {
  // The distance counts in both directions: a file dated 8 days ahead of the clock is old too,
  // while one exactly 7 days away is kept.
  const std::int64_t age = now > modified ? now - modified : modified - now;
  return age > kKeepNanoseconds;
}

void ActionClearUpdates::OnScanned(const qx::String& path) {
  // Only plain files: a folder stays for its files, and a link is nobody's update file.
  const qx::platform::EntryInfo info = qx::platform::LookupEntry(path);
  if (info.kind != qx::platform::EntryKind::File) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (!IsOld(now, info.modified)) return;
  // Names are looked up during the scan only, so a name protected later does not take its file out
  // of the queue.
  if (pvt_kept.IsProtected(ProtectedFiles::FileNameOf(path))) return;
  Enqueue(path);
}

void ActionClearUpdates::Work() {
  if (!ScanSources()) return;
  while (!pvt_queue.empty()) {
    const qx::String path = pvt_queue.front();
    pvt_queue.pop_front();
    if (!MayDelete(path)) continue;
    if (!DeleteWithRetries(path)) return;
  }
}

// False means a stop was asked for and ends the clearing; true means go on with the next file,
// whether this one was deleted or given up.
bool ActionClearUpdates::DeleteWithRetries(const qx::String& path) {
  for (int retry = 0;; ++retry) {
    try {
      if (!qx::utils::SysDeleteFile(path, FileCallback())) return false;
      Log(LOG_INFO, qx::String::Format(L"clear updates: deleted file=\"%s\"", path));
      return true;
    } catch (const qx::Exception& e) {
      // Retry runs from 0 to 5, which makes six attempts with five pauses of one second between
      // them.
      if (retry == kDeleteRetries) {
        Log(LOG_ERROR, qx::String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
        return true;
      }
      Log(LOG_INFO, qx::String::Format(
                        L"clear updates: delete: file=\"%s\", what=\"%s\", msg=\"%s\" ... retrying in %d sec (retry %d of %d)",
                        path, e.GetName(), e.GetDetail(), 1, retry + 1, kDeleteRetries));
      if (pvt_worker.Pause(kRetryPauseMs)) return false;
    }
  }
}
