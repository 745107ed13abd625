#pragma once
// Puts the finished BitTorrent downloads in place, each only when its content
// has the listed checksum; a wrong one goes to the HTTP step when that is allowed.
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityMoveStep : public IntegrityStep {
 public:
  explicit IntegrityMoveStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  // Whether the download is in place, or may yet come over HTTP.
  bool pvt_Move(IntegrityFile& file);

  IntegrityCheckState& pvt_state;
};
