#pragma once
// Owns an activity and its worker thread. The thread is joined before the
// activity goes, so the worker never calls into a half-destroyed activity
// however the derived class is written. The owner starts the same activity
// again after it ended or was stopped.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Activities/Activity.h"

class ActivityRunner {
 public:
  explicit ActivityRunner(std::unique_ptr<Activity> activity);
  // Shuts the activity down (RequestStop and OnStop still find it whole), then deletes it.
  ~ActivityRunner();
  ActivityRunner(const ActivityRunner&) = delete;
  ActivityRunner& operator=(const ActivityRunner&) = delete;

  Activity& Get() const { return *pvt_activity; }

  // True at once when it runs; false when OnStart refuses; otherwise starts the
  // thread. Throws qx::SysException when the thread cannot be made.
  bool Start();
  // The owner's way to end it: nothing when it is not running and its thread
  // (if any) has ended; else RequestStop, stop and join the thread, OnStop.
  // On the UI thread the wait lets through what the worker may need: messages
  // it sends, and posted updater-window destroys and closes (with everything
  // before them). A worker that has already ended is not waited for, so
  // nothing is let through then.
  void Shutdown();

  bool IsRunning() const { return pvt_activity->IsRunning(); }
  bool IsSuspended() const { return pvt_activity->IsSuspended(); }
  bool HasFailed() const { return pvt_activity->HasFailed(); }

 private:
  // The manual-reset stop event of one run, and its auto-reset wake-up.
  struct StopEvent {
    std::mutex lock;
    std::condition_variable signal;
    bool set = false;
    bool woken = false;

    // True when it is set within the delay (kUntilStopped: without a limit); a
    // wake-up, taken, ends the wait early (kUntilWoken: the wait for it has no limit).
    bool WaitFor(Activity::StepDelay delay);
    void Wake();
  };

  void pvt_ThreadProc(std::shared_ptr<StopEvent> stopEvent);
  // Signals the stop event, waits for the thread and forgets it.
  void pvt_Stop();

  // First member: it is destroyed last, after the destructor has joined the thread.
  const std::unique_ptr<Activity> pvt_activity;
  std::shared_ptr<StopEvent> pvt_stopEvent;
  std::thread pvt_thread;
  std::atomic<bool> pvt_threadEnded{false};
};
