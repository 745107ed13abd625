#pragma once
// The making of an update run's step from its id.
#include <memory>

#include "Activities/UpdateStep.h"

struct UpdateRun;

// A new step of the run; none for Idle and End.
std::unique_ptr<UpdateStep> MakeUpdateStep(UpdateStepId step, UpdateRun& run);
