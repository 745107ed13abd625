/*
 * Groups volumes into packages by patchid and derives from them the paths, sizes and up-to-date
 * verdict a run works with. Volumes enter through PatchInfo::AddVolume, which replaces a package
 * instead of changing it, so copies sharing the old one stay as they were. The work folder and the
 * unpack marker are built on GetName, which reads the first volume's name and so rests on the
 * index order that PatchArchive::AddVolume keeps.
 */
#include "Actions/Run/PatchInfo.h"

#include <algorithm>
#include <regex>

#include "Archive/ArchiveText.h"
#include "Config/qxContent.h"
#include "Platform/Paths.h"

namespace qx {

using Volume = PatchInfo::ArchiveVolumeFile;

bool Volume::operator==(const ArchiveVolumeFile& other) const {
  return index == other.index && name == other.name && size == other.size && patchid == other.patchid;
}

void PatchInfo::PatchArchive::AddVolume(const VolumePtr& volume) {
  pvt_volumes.push_back(volume);
  // The sort is stable, so volumes with the same index stay in the order they were added.
  std::stable_sort(pvt_volumes.begin(), pvt_volumes.end(),
                   [](const VolumePtr& a, const VolumePtr& b) { return a->index < b->index; });
}

String PatchInfo::PatchArchive::GetName() const {
  if (pvt_volumes.empty()) return String();
  // The dots stand for any character: volume files are "<name>.qxpkg.<number>".
  static const std::wregex kVolumeSuffix(L".qxpkg.\\d+");
  // "data.qxpkg.001" gives "data.qxpkg"; a name without the numbered suffix comes back unchanged.
  return String(std::regex_replace(pvt_volumes.front()->name, kVolumeSuffix, L".qxpkg"));
}

String PatchInfo::PatchArchive::GetWorkFolderIn(const String& partFolder) const {
  return String::Format(L"%s%s%s", partFolder, GetName(), platform::kPathSeparatorText);
}

String PatchInfo::PatchArchive::GetUnpackMarkerPathIn(const String& partFolder) const {
  return String::Format(L"%s%s", GetWorkFolderIn(partFolder), L".unpack");
}

std::vector<String> PatchInfo::PatchArchive::GetVolumePathsIn(const String& patchFolder) const {
  std::vector<String> paths;
  // The separator is added here, unlike in GetWorkFolderIn, where the folder must bring its own.
  for (const VolumePtr& volume : pvt_volumes)
    paths.push_back(String::Format(L"%s%s%s", patchFolder, platform::kPathSeparatorText, volume->name));
  return paths;
}

String PatchInfo::PatchArchive::GetVolumesText(const String& patchFolder) const {
  return archive::FormatVolumeList(GetVolumePathsIn(patchFolder));
}

std::uint64_t PatchInfo::PatchArchive::GetSize() const {
  std::uint64_t size = 0;
  for (const VolumePtr& volume : pvt_volumes) size += volume->size;
  return size;
}

bool PatchInfo::PatchArchive::IsPrivatePtpEnabled() const {
  // A single private volume marks the whole package.
  return std::any_of(pvt_volumes.begin(), pvt_volumes.end(),
                     [](const VolumePtr& v) { return v->private_ptp_enabled; });
}

bool PatchInfo::PatchArchive::operator==(const PatchArchive& other) const {
  // With both end iterators given, std::equal also returns false when the volume counts differ.
  return GetName() == other.GetName() && GetSize() == other.GetSize() &&
         std::equal(pvt_volumes.begin(), pvt_volumes.end(), other.pvt_volumes.begin(), other.pvt_volumes.end(),
                    [](const VolumePtr& a, const VolumePtr& b) { return *a == *b; });
}

void PatchInfo::AddVolume(const VolumePtr& volume) {
  auto it = std::find_if(archives.begin(), archives.end(),
                         [&](const ArchivePtr& a) { return a->GetPatchId() == volume->patchid; });
  // Copying a package copies only its pointers, so the volumes themselves stay shared.
  auto grown = it == archives.end() ? std::make_shared<PatchArchive>(volume->patchid)
                                    : std::make_shared<PatchArchive>(**it);
  grown->AddVolume(volume);
  if (it == archives.end()) {
    archives.push_back(grown);
  } else {
    *it = grown;
  }
}

void PatchInfo::Clear() {
  archives.clear();
  parts.clear();
  version_from.clear();
  version_to.clear();
  target.clear();
  dynamic_content.clear();
}

bool PatchInfo::IsPartLatest(const String& part) const {
  const auto it = parts.find(part);
  // A part the answer does not list counts as not latest.
  return it != parts.end() && it->second;
}

bool PatchInfo::IsUpToDate() const {
  if (!archives.empty()) return false;
  // With no packages and an empty chain_parts this is true, as all_of holds for an empty range.
  return std::all_of(chain_parts.begin(), chain_parts.end(), [this](const String& part) { return IsPartLatest(part); });
}

String PatchInfo::GetHttpName() const {
  for (const ArchivePtr& archive : archives)
    for (const VolumePtr& volume : archive->GetVolumes())
      if (!volume->http_name.empty()) return volume->http_name;
  return String();
}

std::uint64_t PatchInfo::GetTotalSize() const {
  std::uint64_t total = 0;
  for (const ArchivePtr& archive : archives) total += archive->GetSize();
  return total;
}

String PatchInfo::GetRepeatedVolumeName() const {
  // One set serves all packages, so a name repeated in two different packages is found as well.
  std::set<String> names;
  for (const ArchivePtr& archive : archives)
    for (const VolumePtr& volume : archive->GetVolumes())
      if (!names.insert(volume->name).second) return volume->name;
  return String();
}

bool PatchInfo::operator==(const PatchInfo& other) const {
  // Order counts: the same packages listed in another order compare as different.
  return version_from == other.version_from && version_to == other.version_to &&
         std::equal(archives.begin(), archives.end(), other.archives.begin(), other.archives.end(),
                    [](const ArchivePtr& a, const ArchivePtr& b) { return *a == *b; });
}

}  // namespace qx
