#pragma once
// The UI thread's loop. Any thread may post a task; tasks run on the UI thread
// one after the other in the order they were posted. The GTK loop and the
// headless loop differ only in how they sleep and wake.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qx::platform {

class UiLoop {
 public:
  using Task = std::function<void()>;

  virtual ~UiLoop() = default;

  // Thread-safe and non-blocking; the task runs later on the UI thread.
  void Post(Task task);

  // Runs tasks (and, for GTK, window events) until Quit.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  // Runs the loop until the condition holds or the time is up; true when it
  // held. Used by modal waits and tests; every wait has its time limit.
  virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // Runs the tasks that are waiting now, and those they post, on the calling thread.
  void RunPending();
  std::size_t PendingCount() const;

 protected:
  // Called (from any thread) when a task arrives in an empty queue: the loop must
  // call RunQueuedTasks on the UI thread soon.
  virtual void Wake() = 0;
  // Runs at most the tasks queued when it starts; wakes again when more remain,
  // so that a stream of posts cannot starve window events.
  void RunQueuedTasks();
  bool HasTasks() const;

 private:
  bool pvt_PopTask(Task& task);

  mutable std::mutex pvt_lock;
  std::deque<Task> pvt_tasks;
};

}  // namespace qx::platform
