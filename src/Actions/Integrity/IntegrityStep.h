#pragma once
// One step of an integrity check: the check's owner calls Run once per turn
// until the step is done or has failed.
#include "Actions/Run/StepResult.h"

class IntegrityStep {
 public:
  IntegrityStep() = default;
  IntegrityStep(const IntegrityStep&) = delete;
  IntegrityStep& operator=(const IntegrityStep&) = delete;
  virtual ~IntegrityStep() = default;

  // Failed only after the check state has told the failure (or kept it quiet).
  virtual StepResult Run() = 0;
};
