#pragma once
// The first steps of each part of an update run: its start, and the update query
// that says what the part needs next (its integrity check first, when one was
// asked for). Each takes the answer the run is at and hands it, or the new one, on.
#include <memory>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"

class ActionGetUpdateInfo;

// Starts a part: the query next, or the install of the updaters alone when they are
// forced for the system part.
class PartStartStep : public UpdateStepOf<UpdateStepId::PartStart> {
 public:
  PartStartStep(UpdateRun& run, UpdateAnswer last);

  StepTurn Run() override;

 private:
  UpdateRun& pvt_run;
  UpdateAnswer pvt_last;
};

// Asks the update service what the selected chain needs; its outcome says what the
// part needs next.
class PartQueryStep : public UpdateStepOf<UpdateStepId::PartQuery> {
 public:
  PartQueryStep(UpdateRun& run, UpdateAnswer previous);
  ~PartQueryStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

  // The installed versions of the chain's parts as the update query names them,
  // each normalised: two equal texts ask the service the same.
  static qx::String AskedVersions(const UpdateContext& context);

 private:
  // The query failed: the run fails with it, the part given up.
  StepTurn pvt_Failed(const UpdateError& error);
  // Takes the answer into the chain's parts; the run's failure when the settings
  // could not be saved.
  std::optional<StepFailure> pvt_TakeAnswer(const qx::PatchInfo& answer);
  StepTurn pvt_Outcome(UpdateAnswer answer);
  // The part whose integrity runs next; empty for none.
  qx::String pvt_PartNeedingIntegrity(const qx::PatchInfo& answer) const;

  UpdateRun& pvt_run;
  UpdateAnswer pvt_previous;
  std::unique_ptr<ActionGetUpdateInfo> pvt_query;
};
