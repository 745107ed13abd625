#pragma once
// One step of an update run. A step is made with what the step before it handed
// on (UpdateHandOff), begun once, and then given turns until it ends: with an
// outcome and what it hands to the step that outcome names (NextStep), or with the
// one failure that ends the run (reported by the run when the step fails).
#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Actions/Run/UpdateError.h"
#include "Activities/UpdateHandOff.h"
#include "Activities/UpdateStepOrder.h"
#include "Base/qxString.h"

// A failure of the run that has been reported: only UpdateRun::Fail makes one, so
// a step that ends with a failure has had it reported, once.
class StepFailure {
 public:
  const UpdateError& Error() const { return pvt_error; }

 private:
  friend struct UpdateRun;
  explicit StepFailure(UpdateError error) : pvt_error(std::move(error)) {}

  UpdateError pvt_error;
};

// The step goes on: its next turn comes when what it drives wakes the run (an
// action's news, a transfer's end) or the run is stopped, and at the latest at the
// due time; without one, only then.
struct StepGoing {
  std::optional<std::chrono::steady_clock::time_point> due;
};
// The step is over: the next one, with what it takes.
struct StepEnded {
  UpdateHandOff next;
};
using StepTurn = std::variant<StepGoing, StepEnded, StepFailure>;

// The next turn when the driven work wakes the run, at the latest at the due time
// (none: only when woken).
StepTurn WaitForNews(std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
// The next turn when the driven action wakes the run, at the latest when the
// progress shown once a second is due again, or sooner when the driven work is
// due of its own.
StepTurn WaitForNewsOrProgress(std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
// The step of the id ended with the outcome, handing the step that follows what it
// takes; anything else does not compile.
template <UpdateStepId From, StepOutcome Outcome = StepOutcome::Done>
StepTurn EndedFrom(StepInputOf<NextStep(From, Outcome)> output) {
  return StepEnded{UpdateHandOff::To<NextStep(From, Outcome)>(std::move(output))};
}

class UpdateStep {
 public:
  explicit UpdateStep(UpdateStepId id) : pvt_id(id) {}
  virtual ~UpdateStep() = default;
  UpdateStep(const UpdateStep&) = delete;
  UpdateStep& operator=(const UpdateStep&) = delete;

  // Once, right before the first turn; a failure ends the run before it.
  virtual std::optional<StepFailure> Begin() { return std::nullopt; }
  virtual StepTurn Run() = 0;
  UpdateStepId Id() const { return pvt_id; }

 private:
  const UpdateStepId pvt_id;
};

// A step of the given id, whose endings are checked against the steps they name.
template <UpdateStepId Self>
class UpdateStepOf : public UpdateStep {
 public:
  UpdateStepOf() : UpdateStep(Self) {}

 protected:
  template <StepOutcome Outcome = StepOutcome::Done>
  static StepTurn Ended(StepInputOf<NextStep(Self, Outcome)> output) {
    return EndedFrom<Self, Outcome>(std::move(output));
  }
  // For a step that follows and takes nothing.
  template <StepOutcome Outcome = StepOutcome::Done>
    requires std::is_same_v<StepInputOf<NextStep(Self, Outcome)>, std::monostate>
  static StepTurn Ended() {
    return EndedFrom<Self, Outcome>({});
  }
};
