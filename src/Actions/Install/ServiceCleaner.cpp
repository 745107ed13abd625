/*
 * Deletes the files that a patch's service file names and then, in a separate call, the service
 * file itself. Clean reads the list from the entry and passes each name to pvt_Delete, which
 * checks it before touching the disk. Failed deletions are logged and do not end the loop, and a
 * stop request is honoured between two files.
 */
#include "Actions/Install/ServiceCleaner.h"

#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSafePath.h"

using qx::String;

bool ServiceCleaner::Clean(install::PatchEntry& entry) {
  const std::uint32_t count = entry.service.GetFileCount();
  if (count == 0) return true;
  Log(LOG_INFO, String::Format(L"Make cleaning, service file path: %s", entry.service.GetServiceFilePath()).c_str());
  pvt_services.progress.SetSource(install::PROGRESS_SOURCE_CLEAR);
  install::StepProgress step;
  step.items = {{0.0f, 1}};
  step.stepWeight = static_cast<std::int32_t>(count);
  pvt_services.progress.SetStep(step);
  const String& game = pvt_services.gameFolder;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pvt_services.stop.Requested()) {
      Log(LOG_INFO, L"Cleaning aborted");
      return true;
    }
    pvt_Delete(game, entry.service.GetFile(static_cast<std::int32_t>(i)));
    // The early return for an empty list keeps this division from a zero count. Four files give 0,
    // 0.25, 0.5 and 0.75.
    pvt_services.progress.SetItem(0, static_cast<float>(i) / static_cast<float>(count));
  }
  Log(LOG_INFO, L"Cleaning finished");
  return true;
}

// The name is taken by value because normalising rewrites it. A name that cannot be normalised is
// dropped without a log line.
void ServiceCleaner::pvt_Delete(const String& game, String relative) {
  if (!qx::utils::NormaliseRelativePath(relative)) return;
  const String path = game + L"/" + relative;
  // Asked again just before the deletion: a link may have appeared in the game
  // folder since the service file was read.
  if (!qx::utils::IsEntryInsideFolder(game, path)) {
    Log(LOG_WARNING,
        String::Format(L"Can't remove file: path: %s; message: %s", path, L"the path leaves the game folder").c_str());
    return;
  }
  try {
    qx::utils::DeleteComplexFolderIfExists(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"Can't remove file: path: %s; message: %s", path, e.GetDetail()).c_str());
  }
}

void ServiceCleaner::RemoveServiceFile(install::PatchEntry& entry) {
  // An entry without a folder has no service file to remove.
  if (entry.folder.empty()) return;
  const String path = entry.service.GetServiceFilePath();
  try {
    qx::utils::KillFileSafe(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"Can't remove service file: path: %s; message: %s", path, e.GetDetail()).c_str());
  }
}
