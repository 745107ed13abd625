#pragma once
// A wake-up for code under test to call on any thread, as an owner that sleeps
// until it is woken sees it: a test waits for the next one, up to a time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace qx::test {

class Wakes {
 public:
  using Clock = std::chrono::steady_clock;

  // Valid while this object lives.
  std::function<void()> Function() {
    return [this] {
      {
        std::lock_guard lock(pvt_lock);
        pvt_woken = true;
        ++pvt_count;
      }
      pvt_signal.notify_all();
    };
  }
  // Waits for a wake-up that came since the last wait, at most until then; true
  // when one came.
  bool WaitUntil(Clock::time_point then) {
    std::unique_lock lock(pvt_lock);
    const bool woken = pvt_signal.wait_until(lock, then, [this] { return pvt_woken; });
    pvt_woken = false;
    return woken;
  }
  // The wake-ups so far.
  std::size_t Count() {
    std::lock_guard lock(pvt_lock);
    return pvt_count;
  }

 private:
  std::mutex pvt_lock;
  std::condition_variable pvt_signal;
  bool pvt_woken = false;
  std::size_t pvt_count = 0;
};

}  // namespace qx::test
