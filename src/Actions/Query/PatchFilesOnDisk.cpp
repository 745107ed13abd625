/*
 * Compares a patch description with what already lies in the patch and part folders and records
 * the result. Register begins the shared VolumeProgress first, marks volumes by the size of their
 * files, tells the statistics, and last looks at the unpack markers; the later steps read what the
 * earlier ones marked. BytesStillNeeded expects the same VolumeProgress after Register has filled
 * it, because it relies on the unpacked marks and byte counts kept there.
 */
#include "Actions/Query/PatchFilesOnDisk.h"

#include <algorithm>

#include "Actions/Cleanup/ActionClearUpdates.h"
#include "Actions/Fetch/FetchChain.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/FileSystem.h"

using qx::PatchInfo;
using qx::String;

bool PatchFilesOnDisk::Register(const PatchInfo& info, VolumeProgress& volumes) const {
  volumes.Begin(info, pvt_context.fetch.transport);
  if (info.IsUpToDate()) {
    Log(LOG_INFO, String::Format(L"Target (%s)  is up to date", info.target));
    return true;
  }
  std::size_t total = 0;
  std::size_t complete = 0;
  pvt_ScanVolumes(info, volumes, total, complete);
  if (pvt_DownloadBegun(info, total, complete)) {
    pvt_context.Events().Emit(event::EarlierDownloadFound{});
  }
  Log(LOG_INFO, String::Format(L"Patch for part %s is available. version_from: %s, version_to: %s", info.target,
                               info.version_from, info.version_to));
  pvt_ReportVersions(info);
  return pvt_RegisterPackages(info, volumes);
}

// Size alone decides, the contents are not read here. For a volume of 100 bytes, a file of 100 is
// whole, one of 40 is partial with 40 bytes, and one of 130 gets no mark.
void PatchFilesOnDisk::pvt_ScanVolumes(const PatchInfo& info, VolumeProgress& volumes, std::size_t& total,
                                       std::size_t& complete) const {
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ++total;
      // Only a plain file holds what was fetched; anything else there is cleared
      // when the volume is fetched.
      const qx::platform::EntryInfo there = qx::platform::LookupEntry(FetchChain::FilePath(pvt_context.patchFolder, volume->name));
      // A file longer than the volume is fetched again from its start.
      if (there.kind == qx::platform::EntryKind::File && there.size == volume->size) {
        volumes.MarkWhole(*volume);
        ++complete;
      } else if (there.kind == qx::platform::EntryKind::File && there.size < volume->size) {
        volumes.MarkPartial(*volume, there.size);
      }
    }
  }
}

// A patch fetched completely is no interrupted download: 3 whole volumes of 3 answer false at
// once, 1 of 3 answers true. With none whole, it takes a plain partial file shorter than its
// volume. A patch without volumes (0 of 0) passes the first test and still ends as false.
bool PatchFilesOnDisk::pvt_DownloadBegun(const PatchInfo& info, std::size_t total, std::size_t complete) const {
  if (complete != 0 && complete == total) return false;
  bool begun = complete > 0;
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      const qx::platform::EntryInfo partial =
          qx::platform::LookupEntry(FetchChain::PartialPath(FetchChain::FilePath(pvt_context.patchFolder, volume->name)));
      if (partial.kind == qx::platform::EntryKind::File && partial.size < volume->size) begun = true;
    }
  }
  return begun;
}

// Only the statistics part reports its patch's own two versions. Any other part reports the
// installed version of the statistics part and no target version, and a system part reports
// nothing.
void PatchFilesOnDisk::pvt_ReportVersions(const PatchInfo& info) const {
  const String& lang = pvt_context.lang;
  const String statsVersion = pvt_context.Live().InstalledVersion(pvt_context.statsPart);
  if (pvt_context.IsStatsPart(info.target)) {
    pvt_context.Events().Emit(event::ReportVersions{.language = lang, .from = info.version_from, .to = info.version_to});
  } else if (!pvt_context.IsSystemPart(info.target)) {
    pvt_context.Events().Emit(event::ReportVersions{.language = lang, .from = statsVersion});
  }
}

bool PatchFilesOnDisk::pvt_RegisterPackages(const PatchInfo& info, VolumeProgress& volumes) const {
  bool unpacked = true;
  const String partFolder = pvt_context.PartFolder(info.target);
  ProtectedFiles& kept = pvt_context.KeptFiles();
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ActionClearUpdates::ProtectFile(kept, volume->name);
      Log(LOG_INFO, String::Format(L"file name: \"%s\", size: %.0f%s ", volume->name, static_cast<double>(volume->size),
                                   volumes.Of(*volume).Reached(FetchStage::Whole) ? L", has been already downloaded" : L""));
    }
    const String marker = archive->GetUnpackMarkerPathIn(partFolder);
    const qx::platform::EntryKind kind = qx::platform::LookupEntry(marker).kind;
    // Only a plain file marks the package; whatever else stands there is cleared
    // when the package is unpacked again.
    if (kind != qx::platform::EntryKind::File) {
      if (kind == qx::platform::EntryKind::Folder) Log(LOG_ERROR, String::Format(L"%s is exist but not a file", marker));
      unpacked = false;
      // Goes on instead of returning, so that the volumes of the remaining packages are still
      // protected from the clean-up and their markers still looked at.
      continue;
    }
    Log(LOG_INFO, String::Format(L"%s is already unpacked", archive->GetName()));
    volumes.MarkUnpacked(*archive);
    pvt_context.Events().Emit(event::EarlierUnpackFound{});
  }
  return unpacked;
}

// Starts from the full size of each package not yet unpacked and takes off what its volumes
// already have: volumes of 100 and 50 bytes with 100 and 20 there leave 150 - 100 - 20 = 30.
std::uint64_t PatchFilesOnDisk::BytesStillNeeded(const PatchInfo& info, const VolumeProgress& volumes) const {
  std::uint64_t needed = 0;
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    if (volumes.IsUnpacked(*archive)) continue;
    needed += archive->GetSize();
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      const FetchState state = volumes.Of(*volume);
      std::uint64_t there = state.bytes;
      // While a volume awaits its torrent file, the size of the partial file on disk replaces the
      // recorded byte count; without such a file the recorded count stands.
      if (state.Awaits(FetchSource::TorrentFile)) {
        const qx::platform::EntryInfo partial =
            qx::platform::LookupEntry(FetchChain::PartialPath(FetchChain::FilePath(pvt_context.patchFolder, volume->name)));
        if (partial.kind == qx::platform::EntryKind::File) there = partial.size;
      }
      // The sum is unsigned: the limit keeps an overlong file from taking off more than its own
      // volume.
      needed -= std::min(there, volume->size);
    }
  }
  return needed;
}
