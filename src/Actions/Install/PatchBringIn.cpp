/*
 * Checks a patch's files and then moves them into the game folder. CheckSpace and ProvePrograms
 * leave the entry's file map as it is, whereas MoveFiles erases records from it as it goes, so
 * both checks must run first to cover the whole set. pvt_PeakNeeds serves twice: for the check up
 * front, and for the size to report when a move fails half way. A refusal or failure is reported
 * through the alerts and followed by an InstallInterrupted event.
 */
#include "Actions/Install/PatchBringIn.h"

#include <algorithm>
#include <map>

#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxSystem.h"
#include "Diff/PnxdiffModule.h"
#include "Platform/FileSystem.h"

using qx::String;

namespace {

const String kServiceFolderName = L"_service";
const String kServiceFileName = L"_service/service.xml";

// The slash itself is dropped: "/g/a.pak" gives "/g", while a path without a slash gives an empty
// string.
String FolderOfPath(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? String() : String(path.substr(0, slash));
}

}  // namespace

// The entry is held by reference, so it must outlive this object, and MoveFiles empties the
// caller's own map.
PatchBringIn::PatchBringIn(const install::Services& services, install::PatchEntry& entry)
    : pvt_services(services), pvt_entry(entry), pvt_game(services.gameFolder) {}

// Walks the files in map order, the order in which MoveFiles takes them, since the peak depends on
// it. A 100-byte file over an 80-byte one gives peak 100 and running 20; a new 90-byte file after
// it gives peak 110.
std::map<String, std::int64_t> PatchBringIn::pvt_PeakNeeds(const Files& files) const {
  // A move within one file system only renames; one to another copies, and what
  // those copies take on each file system must be free there. Files replaced give
  // their room back as the moves go on.
  struct Need {
    std::int64_t running = 0;
    std::int64_t peak = 0;
  };
  std::map<String, String> roots;  // folder -> the root of its file system
  // Asks for the root once per folder. Map references survive later insertions, which comparing
  // two results in one expression relies on.
  const auto rootOf = [&roots](const String& folder) -> const String& {
    auto known = roots.find(folder);
    if (known == roots.end()) known = roots.emplace(folder, qx::utils::GetDriveRoot(folder)).first;
    return known->second;
  };
  std::map<String, Need> needs;
  for (const auto& [path, record] : files) {
    bool exists = false;
    const std::uint64_t size = qx::utils::SysGetFileSize(path.c_str(), &exists);
    bool isFolder = false;
    if (record.isDiff || !exists || (qx::utils::SysPathExists(path.c_str(), &isFolder) && isFolder)) continue;
    // The root must end in a slash, and the -1 keeps that slash: root "/p/" and path
    // "/p/data/a.pak" give "/data/a.pak", which is put behind the game folder.
    const String target = pvt_game + path.substr(record.root.size() - 1);
    if (rootOf(FolderOfPath(path)) == rootOf(FolderOfPath(target))) continue;
    Need& need = needs[rootOf(FolderOfPath(target))];
    // The peak is taken before the old file's size is subtracted, because old and new exist side
    // by side during the copy.
    need.peak = std::max(need.peak, need.running + static_cast<std::int64_t>(size));
    need.running += static_cast<std::int64_t>(size) -
                    static_cast<std::int64_t>(qx::utils::SysGetFileSize(target.c_str()));
  }
  std::map<String, std::int64_t> peaks;
  for (const auto& [root, need] : needs) peaks[root] = need.peak;
  return peaks;
}

bool PatchBringIn::CheckSpace() const {
  // The room must be there before the first file reaches the game.
  for (const auto& [root, peak] : pvt_PeakNeeds(pvt_entry.files)) {
    std::uint64_t available = 0;
    // A file system whose free room cannot be read is passed over and does not stop the install.
    if (peak <= 0 || !qx::platform::GetAvailableBytes(root, available) || available >= static_cast<std::uint64_t>(peak))
      continue;
    pvt_services.alerts.LogAndPost(qx::install_patch_bindiff_not_enough_space_error(
        0, root.c_str(), pvt_services.decode.ErrorText(String(), pnxdiff::RESULT_DISK_FULL).c_str(), root.c_str(),
        static_cast<std::uint64_t>(peak)));
    pvt_services.events.Emit(event::InstallInterrupted{});
    return false;
  }
  return true;
}

bool PatchBringIn::ProvePrograms() const {
  const String library = pvt_game + L"/" + pnxdiff::PnxdiffModule::kFileName;
  for (const auto& [path, record] : pvt_entry.files) {
    // Whole targets are compared, so a file of the same name that lands in a subfolder is not
    // tested.
    if (record.isDiff || pvt_game + path.substr(record.root.size() - 1) != library) continue;
    bool isFolder = false;
    if (!qx::utils::SysPathExists(path.c_str(), &isFolder) || isFolder) continue;
    const String problem = pnxdiff::PnxdiffModule::StagedProof().Problem(path);
    if (problem.empty()) continue;
    pvt_services.alerts.LogAndPost(qx::UsrException(
        String::Format(L"The new file '%s' does not replace '%s': %s", path, library, problem).c_str(), QX_SITE));
    pvt_services.events.Emit(event::InstallInterrupted{});
    return false;
  }
  return true;
}

bool PatchBringIn::MoveFiles() {
  const String serviceFile = pvt_game + L"/" + kServiceFileName;
  const String serviceFolder = pvt_game + L"/" + kServiceFolderName;
  while (!pvt_entry.files.empty() && !pvt_services.stop.Requested()) {
    const auto first = pvt_entry.files.begin();
    // Path and record are copied because the erase below destroys what the iterator refers to.
    const String path = first->first;
    const install::FileRecord record = first->second;
    pvt_entry.files.erase(first);
    bool isFolder = false;
    // A path that is not there is handled as a file, whatever the call left in the flag.
    if (!qx::utils::SysPathExists(path.c_str(), &isFolder)) isFolder = false;
    const String target = pvt_game + path.substr(record.root.size() - 1);
    // The game folder is there already; the service file and folder belong to the patch and must
    // not land in the game.
    if ((isFolder && (target == pvt_game || target == serviceFolder)) || (!isFolder && target == serviceFile)) continue;
    try {
      if (isFolder) {
        qx::utils::CreateDirectorySafe(target.c_str());
      } else {
        qx::utils::MoveFileSafe(path.c_str(), target.c_str());
      }
      pvt_services.progress.AddDoneUnits(record.weight);
    } catch (const qx::Exception& e) {
      // A disk that filled meanwhile: the room this move and the rest take there.
      Files rest = pvt_entry.files;
      // The failed file was erased above, so it is put back for the peak to count it.
      rest.emplace(path, record);
      const std::map<String, std::int64_t> needs = pvt_PeakNeeds(rest);
      const auto there = needs.find(qx::utils::GetDriveRoot(FolderOfPath(target)));
      // No entry for this file system, as when the remaining moves are mere renames, gives 0.
      const std::int64_t needed = there != needs.end() ? there->second : 0;
      pvt_services.alerts.ReportFailure(e, target, needed > 0 ? static_cast<std::uint64_t>(needed) : 0);
      pvt_services.events.Emit(event::InstallInterrupted{});
      return false;
    }
  }
  return true;
}
