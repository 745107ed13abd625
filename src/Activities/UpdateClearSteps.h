#pragma once
// The clearing stages of an update run: the preparation of the update folders
// before the parts, and the clearing of old update files after them. Each runs
// one clearing action to its end and shows its progress.
#include <memory>
#include <optional>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

class Action;
class ActionClearTempFiles;
class ActionClearUpdates;

// The shared course of a clearing stage: its beginning tells which clearing begins
// and starts the action, each turn shows its progress; once it has finished the run moves to
// the next stage.
class ClearingStep : public UpdateStep {
 public:
  std::optional<StepFailure> Begin() final;
  StepTurn Run() final;

 protected:
  ClearingStep(UpdateStepId id, UpdateRun& run, UpdateStage nextStage);
  // Before the action starts; a failure ends the run.
  virtual std::optional<StepFailure> pvt_Begin() { return std::nullopt; }
  virtual Action& pvt_Start() = 0;
  // After the action has finished, before it is let go.
  virtual void pvt_Finished() {}
  virtual void pvt_Release() = 0;
  // The stage's end, with what it hands on.
  virtual StepTurn pvt_Ended() = 0;

  UpdateRun& pvt_run;

 private:
  void pvt_PostProgress(Action& action);

  const UpdateStage pvt_nextStage;
  Action* pvt_action = nullptr;
};

// Clears the update data folder of all but the kept parts' folders and makes its temp folder.
class PrepareStep : public ClearingStep {
 public:
  explicit PrepareStep(UpdateRun& run);
  ~PrepareStep() override;

 private:
  std::optional<StepFailure> pvt_Begin() override;
  Action& pvt_Start() override;
  void pvt_Finished() override;
  void pvt_Release() override;
  // With the answer the run is at, for the first part's query.
  StepTurn pvt_Ended() override;

  std::unique_ptr<ActionClearTempFiles> pvt_clear;
};

// Clears the old update files of the patch folder.
class ClearOldFilesStep : public ClearingStep {
 public:
  explicit ClearOldFilesStep(UpdateRun& run);
  ~ClearOldFilesStep() override;

 private:
  Action& pvt_Start() override;
  void pvt_Release() override;
  StepTurn pvt_Ended() override;

  std::unique_ptr<ActionClearUpdates> pvt_clear;
};
