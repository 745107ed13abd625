#pragma once
// The making of an update run's step from its id and what the step before it handed on.
#include <memory>

#include "Activities/UpdateStep.h"

struct UpdateRun;

// A new step of the run, given its input; none for Idle and End. An input of
// another kind than the step takes is thrown as std::bad_variant_access.
std::unique_ptr<UpdateStep> MakeUpdateStep(UpdateStepId step, UpdateRun& run, UpdateHandOff input = {});
