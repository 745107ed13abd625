/*
 * Runs an update as a chain of steps: Start makes one from a hand-off, Turn begins it and gives it
 * turns, and the hand-off of a step that ended goes straight back into Start. After a failure, or
 * once no step is left, pvt_due is empty and there is no turn to wait for.
 */
#include "Activities/UpdateStepDriver.h"

#include <utility>
#include <variant>

#include "Activities/UpdateRun.h"

UpdateStepDriver::UpdateStepDriver(UpdateRun& run) : pvt_run(run) {}

UpdateStepDriver::~UpdateStepDriver() = default;

void UpdateStepDriver::Start(UpdateHandOff step) {
  // The step before goes first: its transfers end before the next one's begin.
  pvt_step.reset();
  pvt_current = step.Next();
  pvt_step = std::move(step).Make(pvt_run);
  pvt_begun = false;
  pvt_failed = false;
  pvt_due = Clock::now();
}

void UpdateStepDriver::Reset() {
  pvt_step.reset();
  pvt_current = UpdateStepId::Idle;
  pvt_begun = false;
  pvt_failed = false;
  pvt_due.reset();
}

std::optional<StepFailure> UpdateStepDriver::Turn() {
  if (!IsRunning()) return std::nullopt;
  StepTurn turn;
  if (pvt_begun) {
    turn = pvt_step->Run();
  } else {
    pvt_begun = true;
    // A step's beginning and its first turn come together.
    std::optional<StepFailure> failed = pvt_step->Begin();
    turn = failed ? StepTurn(std::move(*failed)) : pvt_step->Run();
  }
  if (const auto* going = std::get_if<StepGoing>(&turn)) {
    pvt_due = going->due;
    return std::nullopt;
  }
  if (auto* failed = std::get_if<StepFailure>(&turn)) {
    pvt_failed = true;
    pvt_due.reset();
    return std::move(*failed);
  }
  StepEnded& ended = std::get<StepEnded>(turn);
  // The hand-off lives in the local turn, so it outlasts the old step, which Start destroys first.
  Start(std::move(ended.next));
  if (!pvt_step) pvt_due.reset();
  return std::nullopt;
}
