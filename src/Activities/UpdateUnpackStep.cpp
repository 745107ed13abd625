/*
 * Unpacks the downloaded packages of the run's current part and leaves an empty marker file for
 * each one that came out. Begin adds every package to one ActionUnpack; Run then takes its
 * outcomes, turn by turn, until it is finished or an outcome ends the step. pvt_packages holds the
 * packages still to come by id, while pvt_diskFull and pvt_invalid keep the reason of a failure
 * for pvt_Error. A good end hands on the work folders; after an unusable package, volume files are
 * deleted once the unpack is gone.
 */
#include "Activities/UpdateUnpackStep.h"

#include <utility>

#include "Actions/Install/ActionUnpack.h"
#include "Activities/UpdatePresenter.h"
#include "Archive/ArchiveTypes.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

using qx::PatchInfo;
using qx::String;

namespace {

using Outcome = ActionUnpack::Outcome;

// An archive or data failure: the package itself is unusable.
bool IsUnusable(const Outcome& outcome) {
  // The code counts only together with Kind::Failed, so a full disk does not condemn a package.
  return outcome.kind == Outcome::Kind::Failed && outcome.code == qx::archive::ExtractorResult::KIND_ARCHIVE;
}

// For messages: two volumes a.001 and a.002 give "a.001, a.002", and an archive without volumes
// gives an empty string.
String VolumeNames(const PatchInfo::PatchArchive& archive) {
  String names;
  for (const auto& volume : archive.GetVolumes()) {
    if (!names.empty()) names += L", ";
    names += volume->name;
  }
  return names;
}

}  // namespace

UnpackStep::UnpackStep(UpdateRun& run, UpdateAnswer answer)
    : pvt_run(run), pvt_answer(std::move(answer)) {}

UnpackStep::~UnpackStep() = default;

// Opens all the packages before the first is unpacked, so one that can't be opened ends the step
// before Run is ever called.
std::optional<StepFailure> UnpackStep::Begin() {
  pvt_run.presenter.Emit(event::DownloadFinished{});
  const String part = pvt_run.TargetName();
  auto unpack = std::make_unique<ActionUnpack>(part, pvt_run.context);
  unpack->WakeOwnerWith(pvt_run.Waker());
  if (!pvt_Open(*unpack, part)) {
    // The order matters: the failure is built from the flags pvt_Open left, then the unpack is let
    // go, and only then are the volume files it was given deleted. pvt_unpack is still null here,
    // so nothing on this path may use it.
    StepFailure failed = pvt_ReportFailure();
    pvt_packages.clear();
    unpack.reset();
    pvt_DeleteInvalidPatches();
    return failed;
  }
  pvt_unpack = std::move(unpack);
  pvt_run.presenter.Emit(event::UnpackingShown{});
  pvt_run.progress.Reset();
  return std::nullopt;
}

// Takes all the outcomes that are ready in one turn. keepGoing turns false at the first one that
// ends the step, and those behind it are left untaken.
StepTurn UnpackStep::Run() {
  const String part = pvt_run.TargetName();
  pvt_unpack->Run();
  bool keepGoing = true;
  while (keepGoing) {
    const std::optional<Outcome> outcome = pvt_unpack->TakeOutcome();
    if (!outcome) break;
    keepGoing = pvt_OnOutcome(*outcome, part);
  }
  pvt_PostProgress();
  // The unpack wakes the run with each outcome and when a package's thread ends.
  if (keepGoing && !pvt_unpack->IsFinished()) return WaitForNewsOrProgress();
  // Nothing after this may need the packages or their sizes; pvt_OnDiskFull has already worked out
  // the missing bytes from them.
  pvt_packages.clear();
  pvt_unpack.reset();
  if (keepGoing) return Ended(pvt_WorkFolders(part));
  StepFailure failed = pvt_ReportFailure();
  pvt_DeleteInvalidPatches();
  return failed;
}

// One folder for each archive, in the order of the patch's archives, including those whose marker
// was there before this run.
WorkFolders UnpackStep::pvt_WorkFolders(const String& part) const {
  WorkFolders unpacked{pvt_answer.patchInfo, {}};
  const String partFolder = pvt_run.context.PartFolder(part);
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    unpacked.folders.push_back(archive->GetWorkFolderIn(partFolder));
  }
  return unpacked;
}

// A full disk is named before an unusable package. With neither flag set, as when a marker could
// not be written, the code is the general Failed.
UpdateError UnpackStep::pvt_Error() const {
  const UpdateErrorCode code = pvt_diskFull  ? UpdateErrorCode::DiskFull
                               : pvt_invalid ? UpdateErrorCode::Unusable
                                             : UpdateErrorCode::Failed;
  return UpdateError{.category = UpdateErrorCategory::Unpack,
                     .code = code,
                     .detail = pvt_UnpackFolder(),
                     .needed = pvt_neededBytes,
                     .part = pvt_run.TargetName()};
}

// Adds the archives in order and stops at the first one refused; those added before it stay in
// pvt_packages until Begin clears them.
bool UnpackStep::pvt_Open(ActionUnpack& unpack, const String& part) {
  const String& workFolder = pvt_run.context.workFolder;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    // The package's work folder and its marker are ours: a link, or an entry of the
    // wrong kind, in their place goes (a link as the link).
    const String partFolder = pvt_run.context.PartFolder(part);
    const String marker = archive->GetUnpackMarkerPathIn(partFolder);
    // Both ways are cleared before the marker is looked up, so that a link or a folder in its
    // place is not taken for a package already extracted.
    qx::utils::ClearWayForOwnEntry(workFolder, archive->GetWorkFolderIn(partFolder), qx::utils::OwnEntry::Folder);
    qx::utils::ClearWayForOwnEntry(workFolder, marker, qx::utils::OwnEntry::File);
    const bool markerExists = qx::platform::LookupEntry(marker).kind == qx::platform::EntryKind::File;
    if (markerExists) pvt_run.presenter.Emit(event::UnpackInterrupted{});
    const std::int32_t id = unpack.AddPackage(archive, archive->GetWorkFolderIn(partFolder), markerExists);
    if (id == -1) {
      pvt_OnOpenFailed(unpack, *archive);
      return false;
    }
    // Outcomes carry only this id; the map leads from it back to the archive.
    pvt_packages[id] = archive;
    pvt_run.presenter.Emit(event::PackageOpened{archive->GetName(), archive->GetSize(), unpack.GetPackageSize(id)});
  }
  return true;
}

// The reason for the refusal is waiting as an outcome. If there is none, the texts stay empty and
// the package is not marked unusable, so its volumes are kept.
void UnpackStep::pvt_OnOpenFailed(ActionUnpack& unpack, const PatchInfo::PatchArchive& archive) {
  const std::optional<Outcome> outcome = unpack.TakeOutcome();
  const bool unusable = outcome && IsUnusable(*outcome);
  if (unusable) pvt_MarkUnusable(archive);
  pvt_run.presenter.Emit(event::PackageOpenFailed{.name = archive.GetName(),
                                                  .volumes = VolumeNames(archive),
                                                  .unusable = unusable,
                                                  .what = outcome ? outcome->what : String(),
                                                  .detail = outcome ? outcome->detail : String()});
}

// Tells Run whether to go on. An Unpacked outcome for an id not in the map is passed over, but a
// failure ends the step even then, reported without a package name.
bool UnpackStep::pvt_OnOutcome(const Outcome& outcome, const String& part) {
  const auto listed = pvt_packages.find(outcome.package);
  const PatchInfo::ArchivePtr archive = listed != pvt_packages.end() ? listed->second : nullptr;
  switch (outcome.kind) {
    case Outcome::Kind::Unpacked:
      if (!archive) return true;
      if (!pvt_OnExtracted(archive, part)) return false;
      // Erased only once its marker is written, so the map keeps exactly the packages that
      // pvt_BytesStillNeeded has to look at.
      pvt_packages.erase(listed);
      return true;
    case Outcome::Kind::DiskFull:
      pvt_OnDiskFull(outcome);
      return false;
    case Outcome::Kind::Failed:
      pvt_OnFailed(outcome, archive);
      return false;
  }
  return false;
}

// Writes the marker first and marks the volumes unpacked after it, so the answer never runs ahead
// of the disk. A marker that can't be created or flushed is reported and ends the step, although
// the package itself came out.
bool UnpackStep::pvt_OnExtracted(const PatchInfo::ArchivePtr& archive, const String& part) {
  const String marker = archive->GetUnpackMarkerPathIn(pvt_run.context.PartFolder(part));
  try {
    // The marker is empty: creating it is one step, so a run killed here leaves it
    // whole or absent, and never a temporary sibling behind.
    qx::platform::File created = qx::platform::File::Open(marker, qx::platform::File::Access::Write,
                                                          qx::platform::File::Disposition::CreateAlways);
    if (!created || !created.Flush()) QX_THROW_SYS(qx::platform::GetLastError());
    pvt_run.presenter.Emit(event::PackageExtracted{archive->GetName()});
    pvt_answer.volumes.MarkUnpacked(*archive);
    return true;
  } catch (const qx::Exception& error) {
    pvt_run.presenter.Emit(event::UnpackMarkFailed{marker, error.GetName(), error.GetDetail()});
    return false;
  }
}

void UnpackStep::pvt_OnDiskFull(const Outcome& outcome) {
  pvt_diskFull = true;
  // Counted now, while pvt_unpack and pvt_packages still exist: Run lets both go before it builds
  // the error.
  pvt_neededBytes = pvt_BytesStillNeeded();
  pvt_run.presenter.Emit(event::PackageUnpackFailed{.what = outcome.what,
                                                    .detail = outcome.detail,
                                                    .fullDrive = qx::utils::GetDriveRoot(pvt_UnpackFolder())});
}

void UnpackStep::pvt_OnFailed(const Outcome& outcome, const PatchInfo::ArchivePtr& archive) {
  pvt_run.presenter.Emit(event::PackageUnpackFailed{
      .name = archive ? archive->GetName() : String(), .what = outcome.what, .detail = outcome.detail});
  if (!archive) return;
  if (IsUnusable(outcome)) pvt_MarkUnusable(*archive);
}

// Sums the full sizes of the packages without a marker. Say packages of 300, 200 and 100 MB: the
// first is done and erased from the map, the second stopped halfway, the third has a marker from
// an earlier run; the result is 200 MB.
std::uint64_t UnpackStep::pvt_BytesStillNeeded() const {
  // A package that stopped midway is unpacked again from its start.
  std::uint64_t needed = 0;
  const String partFolder = pvt_UnpackFolder();
  for (const auto& [id, archive] : pvt_packages) {
    if (!qx::utils::SysPathExists(archive->GetUnpackMarkerPathIn(partFolder))) needed += pvt_unpack->GetPackageSize(id);
  }
  return needed;
}

// The mark on the volumes lets pvt_DeleteInvalidPatches tell this archive from the good ones, and
// the flag makes it act at all.
void UnpackStep::pvt_MarkUnusable(const PatchInfo::PatchArchive& archive) {
  pvt_answer.volumes.MarkMissing(archive, FetchSource::Http);
  pvt_invalid = true;
}

String UnpackStep::pvt_UnpackFolder() const { return pvt_run.context.PartFolder(pvt_run.TargetName()); }

// Must run while pvt_unpack exists. The percentage is cut, not rounded: 0.427 shows as 42, and
// 0.004 gives 0, which is not shown though the sample is still added.
void UnpackStep::pvt_PostProgress() {
  if (!pvt_run.progress.IsSampleDue()) return;
  const std::int32_t percent = static_cast<std::int32_t>(pvt_unpack->GetProgress() * 100.0);
  if (percent != 0) pvt_run.presenter.Emit(event::UnpackProgress{percent});
  pvt_run.progress.AddSample();
}

StepFailure UnpackStep::pvt_ReportFailure() { return pvt_run.Fail(pvt_Error()); }

// Does nothing after a full disk or any other failure that condemned no package, so those
// downloads stay for another run. Otherwise it deletes the volumes of each archive that is not
// wholly there, and leaves the complete ones.
void UnpackStep::pvt_DeleteInvalidPatches() {
  if (!pvt_invalid) return;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    if (pvt_answer.volumes.AllReached(*archive, FetchStage::Whole)) continue;
    pvt_run.presenter.Emit(event::InvalidPackageDeleted{VolumeNames(*archive)});
    for (const String& path : archive->GetVolumePathsIn(pvt_run.context.patchFolder)) {
      // Caught for each file, so one that can't be deleted is logged and the rest still go.
      try {
        qx::utils::KillPathIfExists(path);
      } catch (const qx::Exception& error) {
        Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
      }
    }
  }
}
