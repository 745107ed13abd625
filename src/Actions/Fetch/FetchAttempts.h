#pragma once
// The attempts at one file, counted by its kind's retry policy: how many there may
// be, the pause after each failure, and which failures are tried again. A plain
// value owned by one thread.
#include <chrono>
#include <cstdint>

#include "Http/qxRetryPolicy.h"

class FetchAttempts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FetchAttempts(const qx::http::retry_policy& policy = qx::http::retry_policy{});

  // Counts an attempt that starts now; its number, from 1.
  std::int32_t Begin();
  // The attempt failed so: true when another follows, after the pause.
  bool Fail(qx::http::failure_cause cause);
  // A pause after a failed attempt is still running.
  bool IsPausing() const;
  // When the pause after the last failure ends; the clock's epoch before any failure.
  Clock::time_point ResumeAt() const { return pvt_resumeAt; }
  std::int32_t Left() const { return pvt_left; }
  // All attempts again, as for a new file.
  void Reset();

  // The pause after so many failed attempts in a row (the policy's).
  std::chrono::milliseconds PauseAfter(std::int32_t failures) const { return pvt_policy.pause_after(failures); }

 private:
  qx::http::retry_policy pvt_policy;
  std::int32_t pvt_attempts;
  std::int32_t pvt_left;
  std::int32_t pvt_failures = 0;
  Clock::time_point pvt_resumeAt{};
};
