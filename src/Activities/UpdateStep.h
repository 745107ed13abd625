#pragma once
// One step of an update run: the activity calls Run again and again while it
// reports Continue; Done moves the run on to the step Next names; Failed ends
// the run, the step having shown and recorded why. FollowingStep writes out
// the order of the steps.
#include "Actions/StepResult.h"

enum class UpdateStepId {
  // The stages.
  Prepare,
  ClearOldFiles,
  Complete,
  // The steps of each part.
  PartStart,
  PartIntegrity,
  PartQuery,
  TorrentFiles,
  TorrentDownload,
  HttpDownload,
  Unpack,
  Install,
  PartFinish,
  // No step: the run waits until it is stopped, or it is over.
  Idle,
  End,
};

class UpdateStep {
 public:
  explicit UpdateStep(UpdateStepId id) : pvt_id(id) {}
  virtual ~UpdateStep() = default;
  UpdateStep(const UpdateStep&) = delete;
  UpdateStep& operator=(const UpdateStep&) = delete;

  virtual StepResult Run() = 0;
  // The step that follows once this one is done: the usual one, unless the step chose another.
  virtual UpdateStepId Next() const;
  UpdateStepId Id() const { return pvt_id; }

 private:
  const UpdateStepId pvt_id;
};

// The step that follows a finished one when it chose no other.
UpdateStepId FollowingStep(UpdateStepId step);
