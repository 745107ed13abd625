#pragma once
// The launcher's seams as the program installs them, for as long as the guard
// lives, reporting to statistics of the guard's own; the lower layers' own defaults
// come back when it goes.
#include "App/LauncherSeams.h"
#include "Support/OwnStatistics.h"

namespace qx::test {

class ScopedLauncherSeams {
 public:
  ScopedLauncherSeams() { app::InstallLauncherSeams(statistics.collector); }
  ~ScopedLauncherSeams() { app::RemoveLauncherSeams(); }
  ScopedLauncherSeams(const ScopedLauncherSeams&) = delete;
  ScopedLauncherSeams& operator=(const ScopedLauncherSeams&) = delete;

  // What the seams report to.
  OwnStatistics statistics;
};

}  // namespace qx::test
