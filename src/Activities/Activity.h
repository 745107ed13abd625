#pragma once
// A long piece of work that the main window starts and stops. The work is a
// sequence of short steps: an ActivityRunner owns the activity and the worker
// thread that calls Step again and again (the first at once, each further one after
// the wait the activity names, looking at the stop event in between) until Step
// reports the work done or the owner stops it. A wait ends early when the activity
// is woken: work that ends on another thread says so rather than being polled, and
// an activity that names no wait sleeps until then. An activity with nothing left
// to do but wait for its stop says so, and the worker then sleeps until the stop
// comes. The activity itself holds no thread, so no derived destructor has to
// stop one.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "Base/qxString.h"

class ActivityRunner;

class Activity {
 public:
  Activity() = default;
  virtual ~Activity() = default;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  // What the activity is doing, for the log.
  virtual qx::String GetStateText() = 0;
  // "ActivityUpdate", "ActivityCheckUpdates", "ActivityDynamicContent": the key of the window's map.
  virtual qx::String GetName() = 0;

  // From a successful start until the worker has run OnFinish (or the stop).
  bool IsRunning() const { return pvt_running.load(); }
  // Paused by the activity itself; the window counts a suspended update as not running.
  virtual bool IsSuspended() const { return false; }
  // The last run ended by itself in a failure, which it has shown; false while a run
  // goes on, and after a good or a stopped one.
  virtual bool HasFailed() const { return false; }

  // Any thread: the worker's wait before the next Step ends now (or the next wait
  // does not begin); nothing while no worker runs.
  void Wake();

  // How long the worker waits for the stop event before the next Step.
  using StepDelay = std::chrono::milliseconds;
  // The next Step comes when the activity is woken (or stopped), however long that takes.
  static constexpr StepDelay kUntilWoken = StepDelay::max() - StepDelay(1);
  // No further Step: the worker waits for the stop event alone.
  static constexpr StepDelay kUntilStopped = StepDelay::max();

 protected:
  // Caller's thread, before the thread exists; false refuses the start.
  virtual bool OnStart() = 0;
  // Asks the work to end soon (a cancel flag its actions look at).
  virtual void RequestStop() {}
  // Caller's thread, after the thread has ended.
  virtual void OnStop() = 0;
  // Worker thread: one short unit of work; true when the work is over.
  virtual bool Step() = 0;
  // Worker thread, after a Step that did not end the work: the wait before the next
  // one. The work that ends on another thread wakes the activity; without a wait of
  // its own, the activity sleeps until then.
  virtual StepDelay NextStepDelay() const { return kUntilWoken; }
  // Worker thread, once after the loop; stopped tells the stop event from the end of the work.
  virtual void OnFinish(bool stopped) = 0;
  // Worker thread, after running was cleared.
  virtual void AfterFinish(bool) {}

 private:
  friend class ActivityRunner;

  std::atomic<bool> pvt_running{false};
  // Set by the runner for each run, before its thread starts.
  std::mutex pvt_wakeLock;
  std::function<void()> pvt_wake;
};
