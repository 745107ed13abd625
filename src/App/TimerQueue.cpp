/*
 * Runs each procedure once when its time comes, on one thread. Callers change the map under the
 * lock and wake that thread, which picks the earliest timer and calls it with the lock released.
 * The same condition variable also wakes a DeleteTimer waiting for a procedure to end.
 */
#include "App/TimerQueue.h"

#include <chrono>

#include "Platform/Time.h"

TimerQueue::TimerQueue(Clock clock)
    : pvt_clock(clock ? std::move(clock) : Clock(&qx::platform::GetTickCount64)),
      pvt_ownClock(!clock),
      pvt_thread(&TimerQueue::pvt_Run, this) {}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard guard(pvt_lock);
    pvt_quit = true;
    pvt_timers.clear();
  }
  // The lock is released by now: the thread needs it to leave its wait and see pvt_quit.
  pvt_changed.notify_all();
  pvt_thread.join();
}

std::uint64_t TimerQueue::CreateTimer(std::uint32_t delayMs, std::function<void()> procedure) {
  std::lock_guard guard(pvt_lock);
  const std::uint64_t handle = pvt_nextHandle++;
  pvt_timers[handle] = Timer{pvt_clock() + delayMs, std::move(procedure)};
  pvt_changed.notify_all();
  return handle;
}

void TimerQueue::DeleteTimer(std::uint64_t handle) {
  std::unique_lock guard(pvt_lock);
  pvt_timers.erase(handle);
  // A procedure deleting its own timer would wait here forever, since pvt_running is reset only
  // after it returns.
  pvt_changed.wait(guard, [&] { return pvt_running != handle; });
}

void TimerQueue::ClockChanged() {
  std::lock_guard guard(pvt_lock);
  pvt_changed.notify_all();
}

void TimerQueue::pvt_Run() {
  std::unique_lock guard(pvt_lock);
  while (!pvt_quit) {
    auto next = pvt_timers.end();
    for (auto it = pvt_timers.begin(); it != pvt_timers.end(); ++it) {
      // For equal times the strict comparison keeps the lower handle, the timer created first.
      if (next == pvt_timers.end() || it->second.dueMs < next->second.dueMs) next = it;
    }
    if (next == pvt_timers.end()) {
      pvt_changed.wait(guard);
      continue;
    }
    const std::uint64_t now = pvt_clock();
    if (now < next->second.dueMs) {
      // The tick count also runs while the machine sleeps; the wait is only a bound
      // after which the clock is read again.
      if (pvt_ownClock) {
        pvt_changed.wait_for(guard, std::chrono::milliseconds(next->second.dueMs - now));
      } else {
        pvt_changed.wait(guard);
      }
      continue;
    }
    const std::uint64_t handle = next->first;
    // Taken out before the unlock, after which other threads may change the map.
    std::function<void()> procedure = std::move(next->second.procedure);
    pvt_timers.erase(next);
    pvt_running = handle;
    guard.unlock();
    procedure();
    guard.lock();
    pvt_running = 0;
    pvt_changed.notify_all();
  }
}
