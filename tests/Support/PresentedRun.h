#pragma once
// For actions a test runs outside an update: their events go through an update
// run's presenter, so the page and the process's statistics see what they would in a
// run, and the update files they protect go to a set of their own.
#include "Actions/Cleanup/ProtectedFiles.h"
#include "Activities/CollectorStatistics.h"
#include "Activities/UpdateRun.h"
#include "Stats/StatisticsCollector.h"

namespace qx::test {

class PresentedRun {
 public:
  UpdateContext Context(UpdateContext context) {
    // The presenter words the events with the settings the actions have.
    pvt_run.Begin(context);
    context.events = &pvt_run.presenter;
    context.protectedFiles = &kept;
    return context;
  }

  ProtectedFiles kept;

 private:
  CollectorStatistics pvt_statistics{StatisticsCollector::Instance()};
  UpdateRun pvt_run{pvt_statistics, L""};
};

}  // namespace qx::test
