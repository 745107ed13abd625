#pragma once
// What of an update is on disk already: the volume files in the patch folder (whole,
// begun, or unusable) and the packages whose unpack marker exists; and the room
// the rest still needs.
#include <cstdint>

#include "Actions/Fetch/VolumeProgress.h"
#include "Actions/Run/PatchInfo.h"
#include "Actions/Run/UpdateContext.h"

class PatchFilesOnDisk {
 public:
  explicit PatchFilesOnDisk(const UpdateContext& context) : pvt_context(context) {}

  // Registers the description's files: begins the volumes' progress (with the
  // context's transport) from what is on disk, the packages already unpacked, the
  // statistics of an interrupted download or install, and the volumes the clean-up
  // must leave. True when the description is up to date or every package is
  // unpacked already. A marker that is no plain file leaves its package to be
  // unpacked again (a folder there is logged).
  bool Register(const qx::PatchInfo& info, VolumeProgress& volumes) const;
  // The bytes the packages not yet unpacked still need in the patch folder.
  std::uint64_t BytesStillNeeded(const qx::PatchInfo& info, const VolumeProgress& volumes) const;

 private:
  // The volumes' stages from the files; answers how many volumes there are and how many are whole.
  void pvt_ScanVolumes(const qx::PatchInfo& info, VolumeProgress& volumes, std::size_t& total,
                       std::size_t& complete) const;
  // Whether a download of the patch was begun in an earlier run.
  bool pvt_DownloadBegun(const qx::PatchInfo& info, std::size_t total, std::size_t complete) const;
  void pvt_ReportVersions(const qx::PatchInfo& info) const;
  // Protects and logs the volumes; true when every package is unpacked.
  bool pvt_RegisterPackages(const qx::PatchInfo& info, VolumeProgress& volumes) const;

  const UpdateContext& pvt_context;
};
