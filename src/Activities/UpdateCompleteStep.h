#pragma once
// The last stage of an update run: the completed state, the check that the
// game's client is there, the saved launch count and the tray's notice.
#include "Activities/UpdateStep.h"

class CompleteStep : public UpdateStep {
 public:
  CompleteStep() : UpdateStep(UpdateStepId::Complete) {}

  StepResult Run() override;

 private:
  // The client's presence shown; false when it is missing.
  static bool pvt_ShowClientState();
};
