#pragma once
// Where the statistics of an update run, and those of the check-updates run, go:
// each event of the run as it happened. What each kind counts is the collector's
// table (CollectorStatistics); whoever makes a run gives it the statistics it
// reports to: the application its collector, a test a recorder.
#include "Actions/Run/UpdateEvent.h"
#include "Base/qxString.h"

class UpdateStatistics {
 public:
  virtual ~UpdateStatistics() = default;

  virtual qx::String InstallationId() = 0;
  // Any thread may count.
  virtual void Count(const UpdateEvent& event) = 0;
};
