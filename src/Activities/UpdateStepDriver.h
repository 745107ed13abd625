#pragma once
// The driver of an update run's steps, for the update activity and for whoever runs
// a part of a run on its own (the integrity check's stages in a test or a bench):
// each step is begun once and given turns until it ends; the step its outcome names
// (NextStep) is then made with what it handed on (UpdateHandOff), and its first turn
// comes at once.
// After each turn the driver says when the next one is due; until then its owner
// sleeps, unless the run's wake-up (UpdateRun::WakeWith) comes first.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "Activities/UpdateStep.h"

struct UpdateRun;

class UpdateStepDriver {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UpdateStepDriver(UpdateRun& run);
  ~UpdateStepDriver();
  UpdateStepDriver(const UpdateStepDriver&) = delete;
  UpdateStepDriver& operator=(const UpdateStepDriver&) = delete;

  // The run goes on from the step, given its input.
  void Start(UpdateHandOff step);
  template <UpdateStepId Step>
  void Start(StepInputOf<Step> input = {}) {
    Start(UpdateHandOff::To<Step>(std::move(input)));
  }
  // Lets go of the step in progress (its actions and transfers end as it goes): Idle.
  void Reset();

  // The step in progress: End once the run is over, Idle before any.
  UpdateStepId Current() const { return pvt_current; }
  // A step is in progress and has not failed.
  bool IsRunning() const { return pvt_step != nullptr && !pvt_failed; }
  // One turn of the step in progress (its beginning first); the failure that ended
  // the run (reported already) when it failed. The failed step stays until the
  // driver lets it go.
  std::optional<StepFailure> Turn();
  // When the next turn is due: now for a step just made, none while the step waits
  // for the run's wake-up alone.
  std::optional<Clock::time_point> Due() const { return pvt_due; }

 private:
  UpdateRun& pvt_run;
  UpdateStepId pvt_current = UpdateStepId::Idle;
  std::unique_ptr<UpdateStep> pvt_step;
  bool pvt_begun = false;
  bool pvt_failed = false;
  std::optional<Clock::time_point> pvt_due;
};
