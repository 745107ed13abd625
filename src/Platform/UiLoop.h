#pragma once
// The UI thread's loop. Any thread may post a task; tasks run on the UI thread
// one after the other in the order they were posted. The GTK loop and the
// headless loop differ only in how they sleep and wake.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qx::platform {

class UiLoop {
 public:
  using Task = std::function<void()>;
  // What WaitRunningOnly runs: sent tasks (another thread waits for them) at
  // once, and posted tasks only up to a releasing one (a close that the wait
  // must let through).
  enum class TaskKind { Posted, Sent, Releasing };

  // The thread that makes the loop is its UI thread.
  UiLoop() : pvt_uiThread(std::this_thread::get_id()) {}
  virtual ~UiLoop() = default;

  // Thread-safe and non-blocking; the task runs later on the UI thread.
  void Post(Task task, TaskKind kind = TaskKind::Posted);
  bool IsUiThread() const { return std::this_thread::get_id() == pvt_uiThread; }

  // On the UI thread: returns once done() holds, without a time limit. Runs
  // meanwhile every sent task, and while a releasing task is queued every task
  // in order up to it; other tasks and window events wait. done() is asked
  // again at least every millisecond or two.
  void WaitRunningOnly(const std::function<bool()>& done);

  // Runs tasks (and, for GTK, window events) until Quit.
  virtual void Run() = 0;
  // Any thread may quit: a quit ends the Run that runs (once its task in hand is
  // done), or, when none runs yet, the next one at once.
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
  struct Queued {
    Task task;
    TaskKind kind;
  };

  bool pvt_PopTask(Task& task);
  // Under the lock: the next task a waiting UI thread may run.
  bool pvt_PopReleasedTask(Task& task);

  const std::thread::id pvt_uiThread;
  mutable std::mutex pvt_lock;
  std::condition_variable pvt_posted;
  std::deque<Queued> pvt_tasks;
};

}  // namespace qx::platform
