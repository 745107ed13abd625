#pragma once
// Tick counts for tests: one that runs faster than real time, one that moves only
// when the test says.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "Platform/Time.h"

namespace qx::test {

// While it lives, the tick count (and every stopwatch on it) runs factor times
// faster than real time, so that waits of seconds take a fraction of one.
class FastTicks {
 public:
  explicit FastTicks(std::uint64_t factor) {
    const auto start = std::chrono::steady_clock::now();
    platform::SetTickSourceForTesting([start, factor] {
      const auto real = std::chrono::steady_clock::now() - start;
      return 1000000 + factor * static_cast<std::uint64_t>(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(real).count());
    });
  }
  ~FastTicks() { platform::SetTickSourceForTesting(nullptr); }
  FastTicks(const FastTicks&) = delete;
  FastTicks& operator=(const FastTicks&) = delete;
};

// While it lives, the tick count stands still until the test moves it on.
class ManualTicks {
 public:
  ManualTicks() {
    platform::SetTickSourceForTesting([this] { return pvt_now.load(); });
  }
  ~ManualTicks() { platform::SetTickSourceForTesting(nullptr); }
  ManualTicks(const ManualTicks&) = delete;
  ManualTicks& operator=(const ManualTicks&) = delete;

  void Advance(std::uint64_t milliseconds) { pvt_now += milliseconds; }

 private:
  std::atomic<std::uint64_t> pvt_now{5000000};
};

}  // namespace qx::test
