#pragma once
// The launcher's waits that only pass time: the pause before a failed volume's
// next attempt, how long a stalled transfer or torrent is given, and the last
// phase of the idle shutdown. The launcher's own, unless the environment holds
// QX_SHORT_WAITS=1: then each is a small fraction of its own, so that tests that
// run the whole program through failed attempts, stalls and idle shutdowns need
// not sit them out. The other deadlines (the answers', the transfers' overall
// ones) stay as they are.
#include <cstdint>

#include "Actions/Run/FetchSettings.h"

namespace qx::app {

inline constexpr char kShortWaitsVariable[] = "QX_SHORT_WAITS";

struct LauncherWaits {
  FetchPacing fetch;                  // the update runs' fetches
  std::int32_t finalShutdownSeconds;  // the idle shutdown's last phase, its message shown
};

// The launcher's own waits, or the short ones.
LauncherWaits MakeLauncherWaits(bool shortWaits);

// The process's waits, read from the environment on the first call.
const LauncherWaits& Waits();

}  // namespace qx::app
