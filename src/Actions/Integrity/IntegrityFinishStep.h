#pragma once
// The end of an integrity check: the started mark is cleared, the part's
// version reset when the repair was given up, and the statistics told.
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityFinishStep : public IntegrityStep {
 public:
  explicit IntegrityFinishStep(IntegrityCheckState& state) : pvt_state(state) {}

  // Failed when the preferences cannot be saved.
  StepResult Run() override;

 private:
  IntegrityCheckState& pvt_state;
};
