#pragma once
// What the two clearing actions share: the folders or paths they were given, the
// queue their scan fills, the counters behind their progress, and the worker
// thread that does the work. Nothing is deleted outside the game folder, and no
// symbolic link is followed: the scans and deletions take a link as the link.
#include <cstdint>
#include <list>

#include "Actions/Cleanup/CleanupWorker.h"
#include "Actions/Run/Action.h"
#include "Base/qxFileOps.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

class ActionClearFiles : public Action {
 public:
  // Done divided by total; 0 while nothing is queued.
  double GetProgress() override;
  // Starts the worker on the first step and finishes once it has ended.
  void OnRun() override;

 protected:
  // gameFolder: nothing outside it is deleted.
  ActionClearFiles(const qx::String& name, const qx::String& gameFolder);
  // Derived classes stop the worker in their own destructors, since the worker
  // runs their code.
  ~ActionClearFiles() override = default;

  // Runs on the worker thread.
  virtual void Work() = 0;
  // A scanned entry; runs on the worker thread.
  virtual void OnScanned(const qx::String& path) = 0;

  // The file operations' report: stops when asked to, counts deletions, hands
  // scanned entries to OnScanned.
  qx::utils::SYS_FILE_CALLBACK FileCallback();
  void Enqueue(const qx::String& path);
  // Scans every source the clean-up may touch, handing entries to OnScanned; false
  // when asked to stop or when a scan failed (logged).
  bool ScanSources();
  // Whether the path may be deleted: strictly inside the game folder, its own
  // name not resolved.
  bool MayDelete(const qx::String& path) const;
  void StopWorker();

  std::list<qx::String> pvt_sources;
  std::list<qx::String> pvt_queue;
  qx::utils::AtomicFlag pvt_total;
  qx::utils::AtomicFlag pvt_done;
  const qx::String pvt_root;
  CleanupWorker pvt_worker;
};
