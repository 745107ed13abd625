#pragma once
// A long piece of work that the main window starts and stops: one worker thread
// calls Step again and again (1 ms apart, looking at the stop event in
// between) until Step reports the work done or the owner stops it. The owner
// may start the same object again after it ended or was stopped.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Base/qxString.h"

class Activity {
 public:
  Activity();
  // Stops the thread; derived destructors call Shutdown first, so that
  // RequestStop and OnStop still find the derived object whole.
  virtual ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  // What the activity is doing, for the log.
  virtual qx::String GetStateText() = 0;
  // "ActivityUpdate", "ActivityCheckUpdates", "ActivityDynamicContent": the key of the window's map.
  virtual qx::String GetName() = 0;

  // True at once when it runs; false when OnStart refuses; otherwise starts the
  // thread. Throws qx::SysException when the thread cannot be made.
  bool Start();
  // The owner's way to end it: nothing when it is not running and its thread
  // (if any) has ended; else RequestStop, Stop, OnStop.
  void Shutdown();

  // From a successful Start until the thread has run OnFinish (or Stop).
  bool IsRunning() const { return pvt_running.load(); }
  // Paused by the activity itself; the window counts a suspended update as not running.
  virtual bool IsSuspended() const { return false; }

 protected:
  // Caller's thread, before the thread exists; false refuses the start.
  virtual bool OnStart() = 0;
  // Asks the work to end soon (a cancel flag its actions look at).
  virtual void RequestStop() {}
  // Caller's thread, after the thread has ended.
  virtual void OnStop() = 0;
  // Worker thread: one short unit of work; true when the work is over.
  virtual bool Step() = 0;
  // Worker thread, once after the loop; stopped tells the stop event from the end of the work.
  virtual void OnFinish(bool stopped) = 0;
  // Worker thread, after running was cleared.
  virtual void AfterFinish(bool) {}

  // Signals the stop event, waits for the thread and forgets it. On the UI
  // thread the wait lets through what the worker may need: messages it sends,
  // and posted updater-window destroys and closes (with everything before them).
  void Stop();

 private:
  // The manual-reset stop event of one run.
  struct StopEvent {
    std::mutex lock;
    std::condition_variable signal;
    bool set = false;
  };

  void pvt_ThreadProc(std::shared_ptr<StopEvent> stopEvent);

  std::shared_ptr<StopEvent> pvt_stopEvent;
  std::thread pvt_thread;
  std::atomic<bool> pvt_running{false};
  std::atomic<bool> pvt_threadEnded{false};
};
