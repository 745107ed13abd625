/*
 * Owns an activity and runs it on a worker thread that sleeps between steps on a StopEvent. Start
 * creates a new event for each run and hooks Activity::Wake to it; pvt_ThreadProc alternates
 * WaitFor and Step, then finishes the run. Shutdown asks the activity to stop, sets the event,
 * joins the thread and calls OnStop last.
 */
#include "Activities/ActivityRunner.h"

#include <system_error>

#include "Base/qxAlert.h"
#include "Platform/Errors.h"
#include "Platform/System.h"
#include "Platform/WindowSystem.h"

ActivityRunner::ActivityRunner(std::unique_ptr<Activity> activity) : pvt_activity(std::move(activity)) {}

ActivityRunner::~ActivityRunner() {
  Shutdown();
  // A run that ended by itself still leaves its thread to join.
  pvt_Stop();
}

bool ActivityRunner::Start() {
  Activity& activity = *pvt_activity;
  if (activity.pvt_running.load()) return true;
  if (!activity.OnStart()) return false;
  // Joined before the new thread is assigned: assigning to a std::thread that is still joinable
  // terminates the process.
  if (pvt_thread.joinable()) pvt_thread.join();
  pvt_stopEvent = std::make_shared<StopEvent>();
  {
    std::lock_guard<std::mutex> held(activity.pvt_wakeLock);
    // The lambda shares ownership of the event, so a late Wake from another thread still finds it
    // alive after pvt_Stop has dropped the runner's pointer.
    activity.pvt_wake = [event = pvt_stopEvent] { event->Wake(); };
  }
  pvt_threadEnded.store(false);
  // Set before the thread runs, so that its own clearing is never overwritten.
  activity.pvt_running.store(true);
  try {
    pvt_thread = std::thread(&ActivityRunner::pvt_ThreadProc, this, pvt_stopEvent);
  } catch (const std::system_error& error) {
    activity.pvt_running.store(false);
    QX_THROW_SYS(qx::platform::ErrorFromErrno(error.code().value()));
  }
  return true;
}

// Returns true only for a stop; a wake or a timeout returns false and lets the next Step run. Both
// special delays use a plain wait, because wait_for would overflow when adding such a huge
// duration to the current time.
bool ActivityRunner::StopEvent::WaitFor(Activity::StepDelay delay) {
  std::unique_lock<std::mutex> held(lock);
  if (delay == Activity::kUntilStopped) {
    signal.wait(held, [this] { return set; });
    return true;
  }
  if (delay == Activity::kUntilWoken) {
    signal.wait(held, [this] { return set || woken; });
  } else {
    signal.wait_for(held, delay, [this] { return set || woken; });
  }
  // Consumes the wake. One that arrived during Step is still set when the wait begins, so that
  // wait ends at once.
  woken = false;
  return set;
}

void ActivityRunner::StopEvent::Wake() {
  {
    std::lock_guard<std::mutex> held(lock);
    woken = true;
  }
  signal.notify_all();
}

// Before the first Start pvt_wake is empty and the call does nothing.
void Activity::Wake() {
  std::lock_guard<std::mutex> held(pvt_wakeLock);
  if (pvt_wake) pvt_wake();
}

void ActivityRunner::pvt_ThreadProc(std::shared_ptr<StopEvent> stopEvent) {
  Activity& activity = *pvt_activity;
  bool stopped = false;
  // The first step comes at once.
  Activity::StepDelay delay = Activity::StepDelay::zero();
  for (;;) {
    if (stopEvent->WaitFor(delay)) {
      stopped = true;
      break;
    }
    if (activity.Step()) break;
    delay = activity.NextStepDelay();
  }
  activity.OnFinish(stopped);
  activity.pvt_running.store(false);
  activity.AfterFinish(stopped);
  pvt_threadEnded.store(true);
  // An update's buffers are freed by now, and the launcher may wait for hours after
  // it. The run counts as ended already: this touches nothing of the runner.
  qx::platform::ReturnFreeMemory();
}

void ActivityRunner::pvt_Stop() {
  if (pvt_stopEvent && pvt_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(pvt_stopEvent->lock);
      // Set under the lock, so the worker cannot miss it between testing the condition and falling
      // asleep.
      pvt_stopEvent->set = true;
    }
    pvt_stopEvent->signal.notify_all();
    qx::platform::UiLoop& loop = qx::platform::WindowSystem::Current().GetLoop();
    if (loop.IsUiThread()) loop.WaitRunningOnly([this] { return pvt_threadEnded.load(); });
    pvt_thread.join();
  }
  pvt_stopEvent.reset();
  pvt_activity->pvt_running.store(false);
}

void ActivityRunner::Shutdown() {
  const bool threadGone = !pvt_thread.joinable() || pvt_threadEnded.load();
  // A run that ended by itself, with its thread gone, returns here without RequestStop or OnStop.
  if (!pvt_activity->IsRunning() && threadGone) return;
  pvt_activity->RequestStop();
  pvt_Stop();
  pvt_activity->OnStop();
}
