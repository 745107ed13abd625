#pragma once
// What the update service says one target needs: the versions, the parts' latest
// flags and the packages (multi-volume 7z archives) with their volume files. Once
// read it is not changed: packages and volumes are shared between copies and never
// written through them (a copy that gains a volume gets a package of its own), and
// what a run has fetched of each volume it keeps beside it (VolumeProgress).
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx {

class PatchInfo {
 public:
  struct ArchiveVolumeFile {
    std::int32_t index = -1;  // position of its item in the answer's content
    String name;              // a plain file name in PATCH_PATH
    std::uint64_t size = 0;
    String http_url;
    String http_name;
    std::set<String> web_seeds;  // always holds http_url too
    String torrent;
    String patchid;
    bool private_ptp_enabled = false;

    // Index, name, size and package; flags and addresses are not compared.
    bool operator==(const ArchiveVolumeFile& other) const;
  };
  using VolumePtr = std::shared_ptr<const ArchiveVolumeFile>;
  using Volumes = std::vector<VolumePtr>;

  class PatchArchive {
   public:
    explicit PatchArchive(const String& patchid) : pvt_patchid(patchid) {}

    const String& GetPatchId() const { return pvt_patchid; }
    const Volumes& GetVolumes() const { return pvt_volumes; }
    // Appends and keeps the volumes in ascending index order.
    void AddVolume(const VolumePtr& volume);

    // The first volume's name with ".qxpkg<any character><digits>" cut to ".qxpkg";
    // empty without volumes.
    String GetName() const;
    // The part's work folder (the part's folder ends with a separator), the package
    // name and a separator.
    String GetWorkFolderIn(const String& partFolder) const;
    // ".unpack" in the work folder: present as a file once the package is unpacked.
    String GetUnpackMarkerPathIn(const String& partFolder) const;
    // The folder of the volume files joined with each volume's name, in index order.
    std::vector<String> GetVolumePathsIn(const String& patchFolder) const;
    // The text that names the package and its volume files in log lines and messages.
    String GetVolumesText(const String& patchFolder) const;
    std::uint64_t GetSize() const;
    bool IsPrivatePtpEnabled() const;

    // Same name, same total size, and the volumes equal pairwise.
    bool operator==(const PatchArchive& other) const;

   private:
    String pvt_patchid;
    Volumes pvt_volumes;
  };
  using ArchivePtr = std::shared_ptr<const PatchArchive>;
  using Archives = std::list<ArchivePtr>;

  String version_from;
  String version_to;
  String dynamic_content;
  String target;
  String reference_repository;
  std::map<String, bool> parts;  // part name to its latest flag
  Archives archives;             // in the order of each package's first volume
  // The selected chain's parts the answer was read for (given to the reader, kept by
  // Clear); IsUpToDate judges by them.
  std::vector<String> chain_parts;

  const String& GetTarget() const { return target; }
  const Archives& GetArchives() const { return archives; }
  // Files the volume under the package of its patchid, appending a new package when
  // needed; the package that grows is a new one, so no other copy sees the volume.
  void AddVolume(const VolumePtr& volume);
  void ClearArchives() { archives.clear(); }
  void Clear();
  bool IsPartLatest(const String& part) const;
  // No packages, and every part of chain_parts marked latest.
  bool IsUpToDate() const;
  // The first non-empty http name over the packages and their volumes.
  String GetHttpName() const;
  // The bytes of every package's volumes.
  std::uint64_t GetTotalSize() const;
  // A volume name that two volumes share (both would be written to one file); empty
  // when every name is a file of its own.
  String GetRepeatedVolumeName() const;

  // The versions and the packages pairwise; texts, parts and chain are not compared.
  bool operator==(const PatchInfo& other) const;
};

}  // namespace qx
