#pragma once
// Helpers of the statistics tests: waiting for what the statistics sink receives,
// and a tick count that runs faster than real time.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Time.h"
#include "Support/UpdateServiceProcess.h"

namespace qx::test {

// The sink's records once there are at least count of them, or what came in time.
inline std::vector<UpdateServiceProcess::StatisticsRecord> WaitForRecords(
    const UpdateServiceProcess& service, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto records = service.ReadStatistics();
    if (records.size() >= count || std::chrono::steady_clock::now() >= deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The targets of the records, in arrival order.
inline std::vector<std::string> Targets(const std::vector<UpdateServiceProcess::StatisticsRecord>& records) {
  std::vector<std::string> targets;
  for (const auto& record : records) targets.push_back(record.target);
  return targets;
}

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

}  // namespace qx::test
