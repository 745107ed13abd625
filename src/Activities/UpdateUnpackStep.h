#pragma once
// The unpack step of a part: it takes the answer with its volumes whole, unpacks
// every package into its work folder by one unpack action, marks it with its
// ".unpack" file and hands the work folders on. An unusable package goes back to
// be fetched over HTTP, and its files are deleted when the step stops.
#include <cstdint>
#include <map>
#include <memory>

#include "Actions/Install/ActionUnpack.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"

class UnpackStep : public UpdateStepOf<UpdateStepId::Unpack> {
 public:
  UnpackStep(UpdateRun& run, UpdateAnswer answer);
  ~UnpackStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  WorkFolders pvt_WorkFolders(const qx::String& part) const;
  UpdateError pvt_Error() const;
  // Opens every package; false, with the cause logged, when one cannot be.
  bool pvt_Open(ActionUnpack& unpack, const qx::String& part);
  void pvt_OnOpenFailed(ActionUnpack& unpack, const qx::PatchInfo::PatchArchive& archive);
  // A package whose volumes cannot be unpacked: they are to come again over HTTP,
  // and their files go when the step stops.
  void pvt_MarkUnusable(const qx::PatchInfo::PatchArchive& archive);
  // False when the outcome stops the unpacking.
  bool pvt_OnOutcome(const ActionUnpack::Outcome& outcome, const qx::String& part);
  bool pvt_OnExtracted(const qx::PatchInfo::ArchivePtr& archive, const qx::String& part);
  void pvt_OnDiskFull(const ActionUnpack::Outcome& outcome);
  void pvt_OnFailed(const ActionUnpack::Outcome& outcome, const qx::PatchInfo::ArchivePtr& archive);
  void pvt_PostProgress();
  // The part's folder, where its packages unpack.
  qx::String pvt_UnpackFolder() const;
  // The unpacked bytes of the packages not yet unpacked whole.
  std::uint64_t pvt_BytesStillNeeded() const;
  // Reports why the step stopped: the run's failure.
  StepFailure pvt_ReportFailure();
  // The files of the packages found unusable, once the unpack action has let them go.
  void pvt_DeleteInvalidPatches();

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<ActionUnpack> pvt_unpack;
  // The package of each id the unpack action gave.
  std::map<std::int32_t, qx::PatchInfo::ArchivePtr> pvt_packages;
  bool pvt_diskFull = false;
  std::uint64_t pvt_neededBytes = 0;  // when the disk was full
  bool pvt_invalid = false;
};
