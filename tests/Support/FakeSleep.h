#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Time.h"

namespace qx::test {

// Replaces the sleep of every thread while it lives: sleeps take no time and are recorded.
class FakeSleep {
 public:
  FakeSleep() {
    platform::SetSleepForTesting([this](std::uint32_t ms) {
      std::lock_guard guard(pvt_lock);
      pvt_sleeps.push_back(ms);
    });
  }
  ~FakeSleep() { platform::SetSleepForTesting(nullptr); }
  FakeSleep(const FakeSleep&) = delete;
  FakeSleep& operator=(const FakeSleep&) = delete;

  std::vector<std::uint32_t> Sleeps() const {
    std::lock_guard guard(pvt_lock);
    return pvt_sleeps;
  }

 private:
  mutable std::mutex pvt_lock;
  std::vector<std::uint32_t> pvt_sleeps;
};

}  // namespace qx::test
