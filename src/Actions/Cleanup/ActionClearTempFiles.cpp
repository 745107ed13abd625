#include "Actions/Cleanup/ActionClearTempFiles.h"

#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"

ActionClearTempFiles::ActionClearTempFiles(const qx::String& name, const qx::String& gameFolder)
    : ActionClearFiles(name, gameFolder) {}

ActionClearTempFiles::~ActionClearTempFiles() { StopWorker(); }

void ActionClearTempFiles::AddFile(const qx::String& path) { pvt_sources.push_back(path); }

void ActionClearTempFiles::OnScanned(const qx::String& path) { Enqueue(path); }

void ActionClearTempFiles::Work() {
  if (!ScanSources()) return;
  // A folder is queued before its content, so its deletion takes the whole tree
  // and the entries after it are already gone.
  while (!pvt_queue.empty()) {
    const qx::String path = pvt_queue.front();
    pvt_queue.pop_front();
    if (!MayDelete(path)) continue;
    try {
      if (!qx::utils::SysDeleteFile(path, FileCallback())) return;
    } catch (const qx::Exception& e) {
      Log(LOG_WARNING, qx::String::Format(L"clear temp: delete: file=\"%s\", what=\"%s\", msg=\"%s\"", path,
                                          e.GetName(), e.GetDetail()));
    }
  }
}
