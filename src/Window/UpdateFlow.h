#pragma once
// The small decisions of the update flow: whether a failed update may be tried
// again and after how long, whether the launcher may close itself when idle,
// and the apply-updates option that makes the next start restart the launcher.
// The preferences are read and written only through their locked accessor.
#include <cstdint>

#include "Window/PageVocabulary.h"

// The selected chain was started from the active app type or is not complete,
// and the update was neither paused by the user nor interrupted by the client.
bool IsRetryAllowed(std::uint32_t updateStopReason);
// max(2, floor(f * e^n)) seconds, f drawn from [0.8, 1.2) by one generator for the
// whole process, seeded with the seconds since the system started.
std::int64_t GetRetryPeriod(std::uint32_t n);
// The update was neither paused by the user nor interrupted by the client, and the
// automatic update is not disabled. A background run (launcherMode 3) has no player to
// close it: it may close itself whatever the automatic update is set to.
bool IsIdleShutdownAllowed(std::uint32_t updateStopReason, std::int32_t launcherMode);
// Sets or clears the apply-updates option; save writes the preferences file under the
// same hold of the lock (a failure is thrown, qx::Exception).
void SetApplyUpdatesOption(bool set, bool save);
