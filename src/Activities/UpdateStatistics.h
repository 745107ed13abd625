#pragma once
// Where the statistics go: each event of an update run and of the check-updates
// run as it happened, and what the launcher around them told (LauncherEvent). What
// each kind counts is the collector's table (CollectorStatistics); whoever makes a
// run gives it the statistics it reports to: the application its collector, a test
// a recorder.
#include "Actions/Run/UpdateEvent.h"
#include "Activities/LauncherEvent.h"
#include "Base/qxString.h"

class UpdateStatistics {
 public:
  virtual ~UpdateStatistics() = default;

  virtual qx::String InstallationId() = 0;
  // Any thread may count.
  virtual void Count(const UpdateEvent& event) = 0;
  virtual void Count(const LauncherEvent& event) = 0;
};
