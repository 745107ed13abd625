/*
 * Runs the steps of an activity on a worker thread of its own. Start calls OnStart and launches
 * pvt_ThreadProc, which repeats Step until it returns true or the stop event is set, then runs
 * OnFinish and AfterFinish. Stop sets the event and joins the thread; Shutdown also calls
 * RequestStop before and OnStop after.
 */
#include "Activities/Activity.h"

#include <chrono>
#include <system_error>

#include "Base/qxAlert.h"
#include "Platform/Errors.h"
#include "Platform/WindowSystem.h"

Activity::Activity() = default;

Activity::~Activity() { Stop(); }

bool Activity::Start() {
  if (pvt_running.load()) return true;
  if (!OnStart()) return false;
  // A run that ended by itself and was not shut down leaves its thread to join.
  if (pvt_thread.joinable()) pvt_thread.join();
  pvt_stopEvent = std::make_shared<StopEvent>();
  pvt_threadEnded.store(false);
  // Set before the thread runs, so that its own clearing is never overwritten.
  pvt_running.store(true);
  try {
    pvt_thread = std::thread(&Activity::pvt_ThreadProc, this, pvt_stopEvent);
  } catch (const std::system_error& error) {
    // Rolled back, or the next Start would take the activity for running and return at once.
    pvt_running.store(false);
    QX_THROW_SYS(qx::platform::ErrorFromErrno(error.code().value()));
  }
  return true;
}

void Activity::pvt_ThreadProc(std::shared_ptr<StopEvent> stopEvent) {
  bool stopped = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stopEvent->lock);
      // Waits up to 1 ms before each step. The lock is released before Step, so Stop can set the
      // event meanwhile.
      if (stopEvent->signal.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopEvent->set; })) {
        stopped = true;
        break;
      }
    }
    if (Step()) break;
  }
  OnFinish(stopped);
  pvt_running.store(false);
  AfterFinish(stopped);
  pvt_threadEnded.store(true);
}

void Activity::Stop() {
  if (pvt_stopEvent && pvt_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(pvt_stopEvent->lock);
      pvt_stopEvent->set = true;
    }
    pvt_stopEvent->signal.notify_all();
    qx::platform::UiLoop& loop = qx::platform::WindowSystem::Current().GetLoop();
    if (loop.IsUiThread()) loop.WaitRunningOnly([this] { return pvt_threadEnded.load(); });
    pvt_thread.join();
  }
  pvt_stopEvent.reset();
  pvt_running.store(false);
}

void Activity::Shutdown() {
  // pvt_running is cleared before AfterFinish runs, so the thread's end is checked separately.
  const bool threadGone = !pvt_thread.joinable() || pvt_threadEnded.load();
  if (!pvt_running.load() && threadGone) return;
  RequestStop();
  Stop();
  OnStop();
}
