#pragma once
// What one step of a multi-step job reports to the loop that drives it.
enum class StepResult {
  Continue,  // call the same step again on the next turn
  Done,      // the step has finished; move on to the next one
  Failed,    // the job ends; the step has already reported why
};
