#include "Activities/UpdateStep.h"

#include <algorithm>
#include <utility>

#include "Platform/Time.h"

StepTurn WaitForNews(std::optional<std::chrono::steady_clock::time_point> due) { return StepGoing{due}; }

StepTurn WaitForNewsOrProgress(std::optional<std::chrono::steady_clock::time_point> due) {
  // The progress is shown once the tick count has passed into another second.
  constexpr std::uint32_t kSecond = 1000;
  const auto now = std::chrono::steady_clock::now();
  const auto progress = now + std::chrono::milliseconds(kSecond - qx::platform::GetTickCount() % kSecond + 1);
  return StepGoing{due ? std::min(*due, progress) : progress};
}
