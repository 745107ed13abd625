#pragma once
// The previous launcher after a self-update: kept beside the new one under a name of its
// own (the launcher's path followed by ".previous") until the new launcher has taken
// over (it holds the folder's lock and the mutexes and has read its preferences). A
// watcher process puts it back under its name when the new one ends or hangs before
// that (qx::platform::TakeOverWatch); in a normal run the previous one then starts again
// and shows the failed update of the launcher.
#include <cstdint>
#include <memory>

#include "Base/qxString.h"
#include "Platform/TakeOverWatch.h"

// How long a new launcher has, from its start, to take over: it waits for nothing the
// old one holds by then, so this covers a slow start on a busy machine.
inline constexpr std::uint32_t kLauncherTakeOverMs = 20000;
// What the previous launcher is started again with once it is back: a restart whose
// page shows the failed update instead of starting one.
inline constexpr const wchar_t* kLauncherUpdateFailedSwitch = L"-launcher_update_failed";

qx::String KeptLauncherPath(const qx::String& launcherPath);

// Puts the staged launcher (the path followed by ".update") in place with one rename,
// so the path never stands empty, the running one kept under KeptLauncherPath. False
// when the file system has no second names: the previous one then stays behind as a
// retired file (SwapInStagedFile). A failure leaves the old file at the path and
// throws qx::SysException.
bool SwapInStagedLauncher(const qx::String& launcherPath);

// A restart that failed after the swap: the kept launcher goes back under its name.
void PutPreviousLauncherBack(const qx::String& launcherPath);

// The running launcher has taken over: the previous one kept beside it goes.
void LetPreviousLauncherGo(const qx::String& launcherPath);

// The watcher of the restarted launcher; in a normal run it starts the previous launcher
// again once that is back.
std::unique_ptr<qx::platform::TakeOverWatch> MakeLauncherTakeOverWatch(const qx::String& launcherPath,
                                                                       bool background);
