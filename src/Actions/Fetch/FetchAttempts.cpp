#include "Actions/Fetch/FetchAttempts.h"

#include <algorithm>

FetchAttempts::FetchAttempts(std::int32_t attempts, std::chrono::milliseconds firstPause)
    : pvt_attempts(std::max(attempts, 1)), pvt_firstPause(firstPause), pvt_left(pvt_attempts) {}

std::int32_t FetchAttempts::Begin() {
  --pvt_left;
  return pvt_attempts - pvt_left;
}

bool FetchAttempts::Fail() {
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

std::chrono::milliseconds FetchAttempts::PauseAfter(std::int32_t failures) const {
  const std::int32_t doublings = std::clamp(failures, 1, pvt_attempts) - 1;
  return pvt_firstPause * (1 << doublings);
}
