#pragma once
// A part's integrity check run on its own, as an update run runs it: its steps,
// from the update information to its end, given turns by the update's step driver.
// Between two turns it sleeps until the step's next turn is due or the run's
// wake-up comes, as the update activity does, so a wake-up that never comes runs
// into the deadline. Its events go to the run's presenter, and through it to the
// statistics and the page given; what it asks of the launcher goes to the control
// given (one recorder of both); the update files it protects go to a set of its own.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "Actions/Cleanup/ProtectedFiles.h"
#include "Actions/Run/PageState.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStepDriver.h"
#include "Support/QuietSeams.h"
#include "Support/WaitFor.h"

namespace qx::test {

class RepairRun {
 public:
  using Clock = std::chrono::steady_clock;

  // The check of the part, with the settings of the context as the run's owner makes
  // them (the run reads its own installed versions from them); the chain may stand
  // at another part.
  RepairRun(UpdateContext context, const qx::String& part, UpdateStatistics& statistics, QuietSeams& seams,
            const qx::String& diffFolder = qx::String())
      : pvt_run(statistics, seams, seams, diffFolder, context.fetch.pacing) {
    context.startPart = part;
    context.protectedFiles = &kept;
    pvt_run.Begin(context);
    pvt_run.SetStage(UpdateStage::Parts);
    pvt_run.WakeWith([this] {
      {
        std::lock_guard lock(pvt_lock);
        pvt_woken = true;
      }
      pvt_signal.notify_all();
    });
    pvt_driver.Start<UpdateStepId::IntegrityInfo>(UpdateAnswer{});
  }
  ~RepairRun() {
    // The step goes first: its transfers end before the run that wakes for them.
    pvt_driver.Reset();
  }
  RepairRun(const RepairRun&) = delete;
  RepairRun& operator=(const RepairRun&) = delete;

  // Turns until the check is over, or until the condition holds after a turn;
  // false when the (stretched) limit came first.
  bool RunUntil(const std::function<bool()>& stop = {}, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const Clock::time_point deadline = Clock::now() + Deadline(limit);
    while (!IsOver()) {
      if (std::optional<StepFailure> failed = pvt_driver.Turn()) pvt_error = failed->Error();
      pvt_listsReceived = pvt_listsReceived || IsPastTheLists(pvt_driver.Current());
      if (IsOver() || (stop && stop())) return true;
      if (Clock::now() >= deadline) return false;
      const std::optional<Clock::time_point> due = pvt_driver.Due();
      std::unique_lock lock(pvt_lock);
      pvt_signal.wait_until(lock, due ? std::min(*due, deadline) : deadline, [this] { return pvt_woken; });
      pvt_woken = false;
    }
    return true;
  }

  // The check has ended: done, put off, or failed.
  bool IsOver() const { return pvt_error.has_value() || !IsCheckStep(pvt_driver.Current()); }
  // It ended with an error, shown to the player.
  bool IsFailed() const { return pvt_error.has_value(); }
  const std::optional<UpdateError>& Error() const { return pvt_error; }
  // It got as far as comparing the files.
  bool IsCheckListReceived() const { return pvt_listsReceived; }
  // The step that follows the check, once it is over without an error.
  UpdateStepId Next() const { return pvt_driver.Current(); }
  // The run's context: the installed versions as the run knows them.
  const UpdateContext& Context() const { return pvt_run.context; }
  // The run is to end: a checksum in progress stops.
  void Cancel() { pvt_run.Cancel(); }

  ProtectedFiles kept;

 private:
  static bool IsCheckStep(UpdateStepId step) {
    return step >= UpdateStepId::IntegrityInfo && step <= UpdateStepId::IntegrityFinish;
  }
  static bool IsPastTheLists(UpdateStepId step) {
    return step >= UpdateStepId::IntegrityCompare && step <= UpdateStepId::IntegrityFinish;
  }

  UpdateRun pvt_run;
  UpdateStepDriver pvt_driver{pvt_run};
  std::optional<UpdateError> pvt_error;
  bool pvt_listsReceived = false;
  std::mutex pvt_lock;
  std::condition_variable pvt_signal;
  bool pvt_woken = false;
};

}  // namespace qx::test
