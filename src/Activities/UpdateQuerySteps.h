#pragma once
// The first steps of each part of an update run: its start, the integrity of a
// part whose check was asked for, and the update query that says what the part
// needs next.
#include <memory>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"

class ActionGetUpdateInfo;
class ActionIntegrity;

// Starts a part: the query next, or the install of the updaters when they are forced
// for the system part.
class PartStartStep : public UpdateStep {
 public:
  explicit PartStartStep(UpdateRun& run) : UpdateStep(UpdateStepId::PartStart), pvt_run(run) {}

  StepResult Run() override;
  UpdateStepId Next() const override { return pvt_next; }

 private:
  UpdateRun& pvt_run;
  UpdateStepId pvt_next = UpdateStepId::PartQuery;
};

// Checks the current part's files; a part not up to date yet has its check put off
// until its update is installed.
class PartIntegrityStep : public UpdateStep {
 public:
  explicit PartIntegrityStep(UpdateRun& run);
  ~PartIntegrityStep() override;

  StepResult Run() override;

 private:
  void pvt_Finished(const qx::String& part);

  UpdateRun& pvt_run;
  std::unique_ptr<ActionIntegrity> pvt_integrity;
};

// Asks the update service what the selected chain needs and picks the part's next step.
class PartQueryStep : public UpdateStep {
 public:
  explicit PartQueryStep(UpdateRun& run);
  ~PartQueryStep() override;

  StepResult Run() override;
  UpdateStepId Next() const override { return pvt_next; }

  // The installed versions of the chain's parts as the update query names them,
  // each normalised: two equal texts ask the service the same.
  static qx::String AskedVersions(const UpdateContext& context);

 private:
  void pvt_Start();
  // Takes the answer into the chain's parts; false, with the failure shown, when the
  // settings could not be saved.
  bool pvt_TakeAnswer();
  UpdateStepId pvt_ChooseNext();
  // The part whose integrity runs next; empty for none.
  qx::String pvt_PartNeedingIntegrity() const;
  bool pvt_IsIntegrityDeferred(const qx::String& part) const;

  UpdateRun& pvt_run;
  std::unique_ptr<ActionGetUpdateInfo> pvt_query;
  UpdateStepId pvt_next = UpdateStepId::TorrentFiles;
};
