/*
 * Runs one thread that reads the clock before and after each one-minute wait and calls the owner's
 * callback when far more time passed than was asked for. The thread works on its own copies of the
 * callback and of the shared pointers to clock and stop event, so it does not touch the object.
 * Start and Stop change the members without a lock, so their calls must not overlap.
 */
#include "Stats/SleepWatchdog.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include "Platform/Time.h"

namespace {

class SystemClock : public SleepWatchdog::Clock {
 public:
  std::uint64_t GetTickCount64() override { return qx::platform::GetTickCount64(); }
  bool Wait(const SleepWatchdog::StopEvent& stop, std::uint32_t milliseconds) override {
    return stop.WaitFor(milliseconds);
  }
};

}  // namespace

void SleepWatchdog::StopEvent::Set() {
  std::lock_guard guard(pvt_lock);
  pvt_set = true;
  pvt_signal.notify_all();
}

bool SleepWatchdog::StopEvent::IsSet() const {
  std::lock_guard guard(pvt_lock);
  return pvt_set;
}

// The predicate is checked before and during the wait: an event set earlier returns at once, and a
// spurious wake-up does not end the wait.
bool SleepWatchdog::StopEvent::WaitFor(std::uint32_t milliseconds) const {
  std::unique_lock guard(pvt_lock);
  return pvt_signal.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return pvt_set; });
}

SleepWatchdog::SleepWatchdog(Slept slept) : SleepWatchdog(std::move(slept), std::make_shared<SystemClock>()) {}

SleepWatchdog::SleepWatchdog(Slept slept, std::shared_ptr<Clock> clock)
    : pvt_slept(std::move(slept)), pvt_clock(std::move(clock)) {
  Start();
}

SleepWatchdog::~SleepWatchdog() { Stop(); }

bool SleepWatchdog::Start() {
  if (pvt_running) return true;
  if (!pvt_clock) return false;
  // A set event has no way back, so each start needs a new one.
  auto stop = std::make_shared<StopEvent>();
  try {
    pvt_thread = std::thread(&SleepWatchdog::pvt_watch, pvt_clock, stop, pvt_slept);
  } catch (const std::system_error&) {
    return false;
  }
  pvt_stop = std::move(stop);
  pvt_running = true;
  return true;
}

void SleepWatchdog::Stop() {
  if (pvt_stop) pvt_stop->Set();
  // Waits for a running callback too, so the callback must not call Stop: the thread would join
  // itself.
  if (pvt_thread.joinable()) pvt_thread.join();
  pvt_stop.reset();
  pvt_running = false;
}

void SleepWatchdog::pvt_watch(std::shared_ptr<Clock> clock, std::shared_ptr<StopEvent> stop, Slept slept) {
  try {
    for (;;) {
      const std::uint64_t before = clock->GetTickCount64() / 1000;
      if (clock->Wait(*stop, kWaitMilliseconds)) return;
      const std::uint64_t after = clock->GetTickCount64() / 1000;
      // Whole seconds are compared: readings of 10,500 and 130,900 ms give 130 - 10 = 120, which
      // is not yet a sleep; 121 is.
      if (static_cast<double>(after) - static_cast<double>(before) > kSleptSeconds) {
        if (slept) slept();
      }
    }
  } catch (...) {
    // A clock that fails ends the watch.
  }
}
