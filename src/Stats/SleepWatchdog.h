#pragma once
// Notices that the computer slept: a thread waits a minute at a time on a clock that
// counts suspended time, and when one wait took more than two minutes it tells its
// owner, whose statistics mark the running update phase and the current part's
// record as interrupted. The main window holds one from its construction to its
// destruction.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SleepWatchdog {
 public:
  static constexpr std::uint32_t kWaitMilliseconds = 60000;
  static constexpr double kSleptSeconds = 120;

  // A manual-reset event, not signalled at first.
  class StopEvent {
   public:
    void Set();
    bool IsSet() const;
    // True when the event is set within the time.
    bool WaitFor(std::uint32_t milliseconds) const;

   private:
    mutable std::mutex pvt_lock;
    mutable std::condition_variable pvt_signal;
    bool pvt_set = false;
  };

  // What the watchdog reads and waits on; tests give a fake one.
  class Clock {
   public:
    virtual ~Clock() = default;
    // Milliseconds on a clock that goes on while the computer sleeps.
    virtual std::uint64_t GetTickCount64() = 0;
    // Waits for the event at most the given time; true when it was set.
    virtual bool Wait(const StopEvent& stop, std::uint32_t milliseconds) = 0;
  };

  // What the watchdog does when it noticed a sleep, on its own thread: the owner's
  // statistics mark the running phase interrupted.
  using Slept = std::function<void()>;

  // The system's boot-time clock; starts the watchdog.
  explicit SleepWatchdog(Slept slept);
  SleepWatchdog(Slept slept, std::shared_ptr<Clock> clock);
  // Stops it gracefully.
  ~SleepWatchdog();
  SleepWatchdog(const SleepWatchdog&) = delete;
  SleepWatchdog& operator=(const SleepWatchdog&) = delete;

  // Starts the thread unless it runs; true when it runs.
  bool Start();
  // Signals the thread, waits for it to end and releases it.
  void Stop();
  bool IsRunning() const { return pvt_running; }

 private:
  static void pvt_watch(std::shared_ptr<Clock> clock, std::shared_ptr<StopEvent> stop, Slept slept);

  Slept pvt_slept;
  std::shared_ptr<Clock> pvt_clock;
  std::shared_ptr<StopEvent> pvt_stop;
  std::thread pvt_thread;
  bool pvt_running = false;
};
