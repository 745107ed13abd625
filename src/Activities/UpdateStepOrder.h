#pragma once
// The order of an update run's steps: what usually follows each one, and the
// making of a step from its id.
#include <memory>

#include "Activities/UpdateStep.h"

struct UpdateRun;

// The step that follows a finished one when it chose no other.
UpdateStepId FollowingStep(UpdateStepId step);
// A new step of the run; none for Idle and End.
std::unique_ptr<UpdateStep> MakeUpdateStep(UpdateStepId step, UpdateRun& run);
