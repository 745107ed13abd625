#include "App/LauncherWaits.h"

#include "Platform/System.h"

namespace qx::app {

LauncherWaits MakeLauncherWaits(bool shortWaits) {
  LauncherWaits waits{FetchPacing(), 10};
  if (!shortWaits) return waits;
  // The pauses keep their doubling (50, 100, 200, 400 ms before the fifth attempt);
  // a transfer or torrent that moves keeps going, one that stalls ends within
  // seconds instead of minutes.
  waits.fetch.retryDelay = std::chrono::milliseconds(50);
  waits.fetch.transfer.low_speed_time = 5;
  waits.fetch.torrentStallSeconds = 20;
  // The last phase stays longer than the pause before the restart that follows a
  // self-update (1.5 s): an idle shutdown never overtakes that restart.
  waits.finalShutdownSeconds = 3;
  return waits;
}

const LauncherWaits& Waits() {
  static const LauncherWaits waits = MakeLauncherWaits(platform::GetEnvironmentText(kShortWaitsVariable) == "1");
  return waits;
}

}  // namespace qx::app
