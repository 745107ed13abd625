#include "App/TimerQueue.h"

TimerQueue::TimerQueue() : pvt_thread(&TimerQueue::pvt_Run, this) {}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard guard(pvt_lock);
    pvt_quit = true;
    pvt_timers.clear();
  }
  pvt_changed.notify_all();
  pvt_thread.join();
}

std::uint64_t TimerQueue::CreateTimer(std::uint32_t delayMs, std::function<void()> procedure) {
  std::lock_guard guard(pvt_lock);
  const std::uint64_t handle = pvt_nextHandle++;
  pvt_timers[handle] = Timer{Clock::now() + std::chrono::milliseconds(delayMs), std::move(procedure)};
  pvt_changed.notify_all();
  return handle;
}

void TimerQueue::DeleteTimer(std::uint64_t handle) {
  std::unique_lock guard(pvt_lock);
  pvt_timers.erase(handle);
  pvt_changed.wait(guard, [&] { return pvt_running != handle; });
}

void TimerQueue::pvt_Run() {
  std::unique_lock guard(pvt_lock);
  while (!pvt_quit) {
    auto next = pvt_timers.end();
    for (auto it = pvt_timers.begin(); it != pvt_timers.end(); ++it) {
      if (next == pvt_timers.end() || it->second.due < next->second.due) next = it;
    }
    if (next == pvt_timers.end()) {
      pvt_changed.wait(guard);
      continue;
    }
    if (Clock::now() < next->second.due) {
      pvt_changed.wait_until(guard, next->second.due);
      continue;
    }
    const std::uint64_t handle = next->first;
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
