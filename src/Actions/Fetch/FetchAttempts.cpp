/*
 * Counts down the attempts at one file; a failure the policy does not retry leaves the failure
 * count and the pause as they were.
 */
#include "Actions/Fetch/FetchAttempts.h"

#include <algorithm>

FetchAttempts::FetchAttempts(const qx::http::retry_policy& policy)
    : pvt_policy(policy), pvt_attempts(std::max(policy.attempts, 1)), pvt_left(pvt_attempts) {}

// With 3 attempts, the first call leaves 2 and answers 3 - 2 = 1.
std::int32_t FetchAttempts::Begin() {
  --pvt_left;
  return pvt_attempts - pvt_left;
}

bool FetchAttempts::Fail(qx::http::failure_cause cause) {
  if (!pvt_policy.retries(cause)) return false;
  ++pvt_failures;
  if (pvt_left <= 0) return false;
  pvt_resumeAt = Clock::now() + PauseAfter(pvt_failures);
  return true;
}

bool FetchAttempts::IsPausing() const { return pvt_resumeAt != Clock::time_point{} && Clock::now() < pvt_resumeAt; }

void FetchAttempts::Reset() {
  pvt_left = pvt_attempts;
  pvt_failures = 0;
  pvt_resumeAt = {};
}
