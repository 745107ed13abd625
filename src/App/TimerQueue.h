#pragma once
// The process's queue of one-shot timers (idle shutdown, retry, delayed restart). The
// application makes it just before the main window and deletes it at shut-down,
// which cancels what has not fired. Procedures run on the queue's own thread, one
// at a time, and must only post.
//
// Time is read from a clock of milliseconds: the tick count (which counts sleep) unless
// another is given. A given clock that moves by itself is not watched: whoever moves it
// calls ClockChanged, so tests run long periods without waiting for them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class TimerQueue {
 public:
  using Clock = std::function<std::uint64_t()>;

  explicit TimerQueue(Clock clock = Clock());
  // Cancels every pending timer and waits for a running procedure.
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs the procedure once after the delay; the handle (never 0) names the timer.
  std::uint64_t CreateTimer(std::uint32_t delayMs, std::function<void()> procedure);
  // Cancels the timer; a procedure of it that is running ends before this returns.
  // An unknown or fired handle is harmless. Not from a procedure.
  void DeleteTimer(std::uint64_t handle);
  // The clock was moved: timers now due fire.
  void ClockChanged();

 private:
  struct Timer {
    std::uint64_t dueMs;
    std::function<void()> procedure;
  };

  void pvt_Run();

  const Clock pvt_clock;
  const bool pvt_ownClock;
  std::mutex pvt_lock;
  std::condition_variable pvt_changed;
  std::map<std::uint64_t, Timer> pvt_timers;
  std::uint64_t pvt_nextHandle = 1;
  std::uint64_t pvt_running = 0;  // the handle whose procedure runs now
  bool pvt_quit = false;
  std::thread pvt_thread;
};
