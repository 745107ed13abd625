#pragma once
// The last stage of an update run: the completed state, the check that the
// game's client is there, the saved launch count and the tray's notice.
#include <optional>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

class CompleteStep : public UpdateStepOf<UpdateStepId::Complete> {
 public:
  explicit CompleteStep(UpdateRun& run) : pvt_run(run) {}

  StepTurn Run() override;

 private:
  // The client's presence shown; the run's failure when it is missing.
  std::optional<StepFailure> pvt_ShowClientState();

  UpdateRun& pvt_run;
};
