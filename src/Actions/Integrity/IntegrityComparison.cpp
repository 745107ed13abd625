/*
 * Sorts the listed files into valid and damaged ones and turns the byte counts into a verdict. A
 * file's size is tested first, and its checksum is computed only when the size fits. The pass
 * changes the disk: wrong files are deleted, and an earlier download with the right content is
 * moved into place. Valid and partial bytes add up in members, so a stopped comparison is resumed
 * by calling Compare again on the same object with the same files, whose check fields tell which
 * are still open.
 */
#include "Actions/Integrity/IntegrityComparison.h"

#include <algorithm>
#include <unordered_map>

#include "Actions/Fetch/FetchChain.h"
#include "Actions/Fetch/FetchJob.h"
#include "Actions/Fetch/FetchPlacement.h"
#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Diff/PnxdiffModule.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"

using qx::String;

namespace {


// The leftover difference files of each folder, listed once per comparison: the
// entries whose names end with one of the decodable extensions.
class BinDiffFinder {
 public:
  // The dot belongs to the tail, so an extension matches only as a whole: "dif" becomes ".dif",
  // which "a.xdif" does not end with.
  explicit BinDiffFinder(std::vector<std::wstring> extensions) : pvt_extensions(std::move(extensions)) {
    for (const std::wstring& extension : pvt_extensions) pvt_tails.push_back(L"." + extension);
  }

  bool Empty() const { return pvt_extensions.empty(); }
  const std::vector<std::wstring>& Extensions() const { return pvt_extensions; }

  // The names in the folder matching "<name>*.<extension>", extension by extension.
  std::vector<std::wstring> Find(const String& folder, const String& name) {
    // The result holds copies, since the caller erases from the cached listing through Forget
    // while it walks them.
    std::vector<std::wstring> found;
    const std::vector<std::wstring>& names = pvt_Listing(folder);
    if (names.empty()) return found;
    for (const std::wstring& tail : pvt_tails) {
      for (const std::wstring& entry : names) {
        // The length test keeps name and tail from overlapping. With the name "a.bin" and the tail
        // ".bin" an entry needs 9 characters, so the file "a.bin" itself, with 5, is not taken for
        // a leftover and deleted.
        if (entry.size() >= name.size() + tail.size() && entry.compare(0, name.size(), name) == 0 &&
            entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0) {
          found.push_back(entry);
        }
      }
    }
    return found;
  }

  // Two listed names can match one entry, as "a" and "ab" both match "ab.dif"; a deleted entry
  // must leave the cache, or the second file would find it again.
  void Forget(const String& folder, const std::wstring& entry) { std::erase(pvt_Listing(folder), entry); }

 private:
  std::vector<std::wstring>& pvt_Listing(const String& folder) {
    const auto it = pvt_folders.find(folder);
    if (it != pvt_folders.end()) return it->second;
    // The empty entry is made before the folder is opened, so a folder that cannot be listed is
    // remembered as empty and not tried again.
    std::vector<std::wstring>& names = pvt_folders[folder];
    const qx::platform::Directory directory = qx::platform::Directory::Open(folder);
    std::vector<std::wstring> all;
    if (!directory.IsOpen() || !directory.ListNonFolderNames(all)) return names;
    std::sort(all.begin(), all.end());
    for (std::wstring& entry : all) {
      for (const std::wstring& tail : pvt_tails) {
        if (entry.size() > tail.size() && entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0) {
          names.push_back(std::move(entry));
          // The entry has been moved from, so no further tail may be tested against it.
          break;
        }
      }
    }
    return names;
  }

  std::vector<std::wstring> pvt_extensions;
  std::vector<std::wstring> pvt_tails;
  std::unordered_map<std::wstring, std::vector<std::wstring>> pvt_folders;
};

std::vector<std::wstring> DecodableExtensions(const String& diffFolder) {
  pnxdiff::PnxdiffModule module;
  // Without the library the list is empty, and the comparison then skips the clearing altogether.
  if (!module.Load(diffFolder)) {
    Log(LOG_WARNING, String::Format(L"Integrity check: no diff library, difference files stay. [%s]",
                                    module.ErrorText()));
    return {};
  }
  int count = 0;
  const wchar_t** list = module.getValidDecodeExtList(&count);
  std::vector<std::wstring> extensions;
  for (int i = 0; list != nullptr && i < count; ++i) {
    // The texts are copied because the module object ends with this function. An empty extension
    // would give the tail ".", which matches names ending in a dot, so it is dropped.
    if (list[i] != nullptr && *list[i] != L'\0') extensions.emplace_back(list[i]);
  }
  return extensions;
}

// Deletes the difference files left next to the file, for every extension.
bool ClearBinDiffs(BinDiffFinder& finder, const IntegrityFile& file) {
  const String folder = file.GetLocalFolder();
  bool logged = false;
  {
    for (const std::wstring& found : finder.Find(folder, file.name)) {
      if (!logged) {
        String all;
        for (const std::wstring& each : finder.Extensions()) {
          if (!all.empty()) all += L",";
          all += String::Format(L"*%s", each);
        }
        Log(LOG_INFO, String::Format(L"%s - Clearing bin-diffs (%s)", file.Describe(), all));
        logged = true;
      }
      try {
        qx::utils::KillFileSafe(String::Format(L"%s%s%s", folder, qx::platform::kPathSeparatorText, found));
        finder.Forget(folder, found);
      } catch (const qx::Exception& error) {
        Log(LOG_ERROR, String::Format(L"Failed clearing bin-diffs: file=\"%s\", what=\"%s\", msg=\"%s\"", found,
                                      error.GetName(), error.GetDetail()));
        // One leftover that cannot be deleted ends the whole comparison as Failed.
        return false;
      }
    }
  }
  return true;
}

}  // namespace

IntegrityComparison::IntegrityComparison(const UpdateContext& context, const qx::utils::AtomicFlag* stop)
    : pvt_context(context), pvt_stop(stop) {}

IntegrityComparison::Verdict IntegrityComparison::Compare(std::vector<IntegrityFile>& files,
                                                          std::uint64_t totalBytes) {
  const Verdict compared = pvt_CompareFiles(files);
  // Fetch from the pass only means that it was not stopped and did not fail; the two tests below
  // can still change the verdict.
  if (compared != Verdict::Fetch) return compared;
  if (pvt_corruptMissing) {
    Log(LOG_WARNING, L"Intentionally missing files on CDN are corrupted. Reset part version to unknown.");
    return Verdict::GiveUp;
  }
  return pvt_Decide(totalBytes);
}

IntegrityComparison::Verdict IntegrityComparison::pvt_CompareFiles(std::vector<IntegrityFile>& files) {
  Log(LOG_INFO, L"Process integrity check list...");
  const std::size_t count = files.size();
  std::size_t checked = 0;
  pvt_corruptMissing = false;
  BinDiffFinder binDiffs(DecodableExtensions(pvt_context.diffFolder));
  UpdateEvents& events = pvt_context.Events();

  try {
    for (IntegrityFile& file : files) {
      // A file whose checksum a stop broke off is compared again.
      if (file.check != IntegrityCheck::Listed && file.check != IntegrityCheck::Checking) continue;
      if (!pvt_CompareFile(file)) return Verdict::Stopped;

      ++checked;
      // The share of all files, cut to a whole number: 2 of 3 gives 66.
      events.Emit(event::IntegrityFileChecked{
          static_cast<std::int32_t>(static_cast<double>(checked) / static_cast<double>(count) * 100.0)});

      if (!binDiffs.Empty() && !ClearBinDiffs(binDiffs, file)) return Verdict::Failed;

      // Only a definite no counts; a file whose availability is unknown passes. The loop ends here
      // because Compare gives up whatever the other files hold.
      if (file.available.has_value() && !*file.available && file.check != IntegrityCheck::Valid) {
        pvt_corruptMissing = true;
        break;
      }
    }
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
    return Verdict::Failed;
  }
  return Verdict::Fetch;
}

bool IntegrityComparison::pvt_CompareFile(IntegrityFile& file) {
  String path = file.GetLocalPath();
  bool fromDownload = false;
  bool isFolder = false;
  std::uint64_t size = 0;
  bool exists = qx::utils::SysPathExists(path, &isFolder, &size);
  if (!exists) {
    Log(LOG_INFO, String::Format(L"%s - File is missing", file.Describe()));
    path = file.GetDownloadPath();
    fromDownload = true;
    // Old names are moved first, so that the second look finds an earlier download under its
    // present path.
    pvt_MigrateOldFiles(file);
    // Only a plain file there is a download: a link (as the link) or a folder goes.
    ClearWayForFetchedFile(file.patchFolder, path);
    isFolder = false;
    size = 0;
    exists = qx::utils::SysPathExists(path, &isFolder, &size);
  }
  // With a listed size of 1000, a file of 1200 bytes is removed, an installed one of 400 is
  // removed too, a download of 400 is kept and counted, and exactly 1000 goes on to the checksum.
  if (!exists) {
    file.check = IntegrityCheck::Damaged;
  } else if (isFolder || size > file.size) {
    file.check = IntegrityCheck::Damaged;
    Log(LOG_INFO, String::Format(L"%s - Incorrect size (%.0f): removing file, path: %s", file.Describe(),
                                 static_cast<double>(size), path));
    qx::utils::KillPathIfExists(path);
  } else if (size < file.size) {
    file.check = IntegrityCheck::Damaged;
    if (fromDownload) {
      // Kept for resuming: what it holds need not be fetched again.
      pvt_partialBytes += size;
    } else {
      Log(LOG_INFO, String::Format(L"%s - Incorrect size (%.0f): removing file, path: %s", file.Describe(),
                                   static_cast<double>(size), path));
      qx::utils::KillFileSafe(path);
    }
  } else {
    return pvt_CompareContent(file, path, fromDownload);
  }
  return true;
}

bool IntegrityComparison::pvt_CompareContent(IntegrityFile& file, const String& path, bool fromDownload) {
  // This must be set before the checksum starts, for it is the mark by which pvt_CompareFiles
  // finds a broken-off file.
  file.check = IntegrityCheck::Checking;
  // A download of the right content is moved into place; a failure to remove or move is thrown on.
  PlaceRequest request(path, fromDownload ? file.GetLocalPath() : String(), file.checksum);
  // Only the value 1 stops the checksum; without a flag it runs to the end.
  request.goOn = [flag = pvt_stop] { return flag == nullptr || flag->Load() != 1; };
  PlaceHooks hooks;
  // The hooks refer to locals of this function, so they must not be kept beyond it.
  hooks.right = [&] {
    file.check = IntegrityCheck::Valid;
    pvt_validBytes += file.size;
    if (fromDownload) {
      Log(LOG_INFO, String::Format(L"%s - Moving valid update file from %s to %s", file.Describe(), path,
                                   request.target));
    }
  };
  hooks.wrongChecksum = [&](std::uint32_t found) {
    file.check = IntegrityCheck::Damaged;
    Log(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f): removing file, path: %s", file.Describe(),
                                 static_cast<double>(found), path));
  };
  const PlaceResult result = VerifyAndPlace(request, hooks);
  if (result == PlaceResult::Stopped) return false;
  // An installed file that was already right is no repair, so only a download put in place is
  // told.
  if (result == PlaceResult::Placed && fromDownload) integrity::TellRepaired(pvt_context, file.size);
  return true;
}

void IntegrityComparison::pvt_MigrateOldFiles(const IntegrityFile& file) {
  const String oldDownload = String::Format(L"%s/%s", pvt_context.patchFolder, file.name);
  if (oldDownload == file.GetDownloadPath()) return;
  pvt_RenameOldFile(file, oldDownload, file.GetDownloadPath());
  pvt_RenameOldFile(file, FetchChain::PartialPath(oldDownload), file.GetPartialPath());
  pvt_RenameOldFile(file, FetchChain::TorrentPath(oldDownload), file.GetTorrentPath());
}

void IntegrityComparison::pvt_RenameOldFile(const IntegrityFile& file, const String& from, const String& to) {
  bool isFolder = false;
  if (!qx::utils::SysPathExists(from, &isFolder) || isFolder) return;
  Log(LOG_INFO, String::Format(L"%s: found downloaded file by previous version of launcher %s, renaming to %s "
                               L"(unique naming style)",
                               file.Describe(), from, to));
  try {
    qx::utils::RenameFileSafe(from, to);
  } catch (const qx::Exception& error) {
    // A failed rename is only logged; the comparison goes on with whatever lies at the new path.
    Log(LOG_WARNING, String::Format(L"Unable to rename. %s: %s", error.GetName(), error.GetDetail()));
  }
}

IntegrityComparison::Verdict IntegrityComparison::pvt_Decide(std::uint64_t total) {
  const std::uint64_t valid = pvt_validBytes;
  const std::uint64_t present = valid + pvt_partialBytes;
  const std::uint64_t toFetch = total > present ? total - present : 0;
  const std::uint64_t half = total / 2;
  // Stored before the verdict is chosen, so it is set for each of the outcomes below.
  pvt_toFetch = toFetch;
  // A total of 100 with 40 valid and 10 partial leaves 50, which is not more than the half, so
  // fetching goes on; with 9 partial, 51 are left and the repair is given up.
  if (toFetch > half) {
    Log(LOG_WARNING, String::Format(L"Size of integrity data to download (%I64u) is larger than half of total integrity "
                                    L"data size (%I64u). Reset part version to unknown.",
                                    toFetch, total));
    return Verdict::GiveUp;
  }
  std::uint64_t available = 0;
  // Free space that cannot be read counts as enough. Partial downloads already lie on the disk, so
  // only the bytes still to fetch need room.
  if (!qx::platform::GetAvailableBytes(pvt_context.patchFolder, available) || available >= toFetch) {
    return Verdict::Fetch;
  }
  return Verdict::DiskFull;
}
