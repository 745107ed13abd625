#pragma once
// The launcher's seams as the program installs them, for as long as the guard
// lives; the lower layers' own defaults come back when it goes.
#include "App/LauncherSeams.h"

namespace qx::test {

class ScopedLauncherSeams {
 public:
  ScopedLauncherSeams() { app::InstallLauncherSeams(); }
  ~ScopedLauncherSeams() { app::RemoveLauncherSeams(); }
  ScopedLauncherSeams(const ScopedLauncherSeams&) = delete;
  ScopedLauncherSeams& operator=(const ScopedLauncherSeams&) = delete;
};

}  // namespace qx::test
