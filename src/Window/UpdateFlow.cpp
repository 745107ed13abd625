/*
 * Answers the retry and idle questions from the stop reason and the locked preferences. Both share
 * StoppedOnPurpose, so a deliberate stop blocks the retry as well as the idle shutdown.
 */
#include "Window/UpdateFlow.h"

#include <cmath>
#include <random>

#include "Base/ExitCode.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Time.h"

using qx::utils::LauncherInfoSingle;

namespace {

bool StoppedOnPurpose(std::uint32_t reason) {
  return reason == UPDATE_STOP_REASON_PAUSED || reason == UPDATE_STOP_REASON_CLIENT_STARTED;
}

// The retry period's random factor: one generator for the whole process.
class RetryJitter {
 public:
  static double Next() {
    // Constructed at the first call, so the seed is taken once and later calls continue the same
    // sequence.
    static RetryJitter jitter;
    return jitter.pvt_range(jitter.pvt_generator);
  }

 private:
  RetryJitter() : pvt_generator(qx::platform::GetTickSeconds()), pvt_range(0.8, 1.2) {}

  std::mt19937 pvt_generator;
  std::uniform_real_distribution<double> pvt_range;
};

}  // namespace

bool IsRetryAllowed(std::uint32_t updateStopReason) {
  bool inProgress;
  {
    // The block ends the lock as soon as both chain states are read.
    auto info = LauncherInfoSingle::GetLocked();
    const qx::Content& content = info->GetChainsConfig();
    inProgress = content.IsChainStarted() || !content.IsChainCompleted();
  }
  return inProgress && !StoppedOnPurpose(updateStopReason);
}

std::int64_t GetRetryPeriod(std::uint32_t n) {
  // For n = 3, e^3 is about 20.09, which gives 16 to 24 seconds; for n = 0 the floor is 0 or 1 and
  // the minimum of 2 applies.
  const double seconds = std::floor(RetryJitter::Next() * std::exp(static_cast<double>(n)));
  return std::max<std::int64_t>(2, static_cast<std::int64_t>(seconds));
}

bool IsIdleShutdownAllowed(std::uint32_t updateStopReason, std::int32_t launcherMode) {
  // Tested first, so a deliberate stop keeps even a background launcher open.
  if (StoppedOnPurpose(updateStopReason)) return false;
  if (launcherMode == LAUNCHER_MODE_BACKGROUND) return true;
  return LauncherInfoSingle::GetLocked()->GetAutoUpdateType() != qx::utils::AUTO_UPDATE_DISABLED;
}

void SetApplyUpdatesOption(bool set, bool save) {
  auto info = LauncherInfoSingle::GetLocked();
  if (set) {
    info->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
  } else {
    info->GetOptions().ClearFlags(OPTION_APPLY_UPDATES);
  }
  // The flag is already changed in memory when Save throws.
  if (save) info->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
}
