#pragma once
// For actions a test runs outside an update: their events, and the failure one
// ends with, go through an update run's presenter, so the page and a statistics
// collector of the run's own see what they would in a run, and the update files
// they protect go to a set of their own.
#include "Actions/Cleanup/ProtectedFiles.h"
#include "Actions/Run/PageState.h"
#include "Activities/CollectorStatistics.h"
#include "Activities/UpdateRun.h"
#include "Support/OwnStatistics.h"
#include "Support/QuietSeams.h"

namespace qx::test {

class PresentedRun {
 public:
  // page: where the presenter shows the events; control: what the actions ask of the launcher.
  PresentedRun(PageState& page, LauncherControl& control) : pvt_run(pvt_statistics, page, control, L"") {}
  explicit PresentedRun(QuietSeams& seams) : PresentedRun(seams, seams) {}

  UpdateContext Context(UpdateContext context) {
    // The presenter words the events with the settings the actions have.
    pvt_run.Begin(context);
    context.events = &pvt_run.presenter;
    context.control = &pvt_run.control;
    context.protectedFiles = &kept;
    return context;
  }

  // Reports the failure an action ended with, as the failed step does.
  void Fail(const UpdateError& error) { static_cast<void>(pvt_run.Fail(error)); }

  // The statistics the run's events are counted into.
  StatisticsCollector& Collector() { return pvt_own.collector; }

  ProtectedFiles kept;

 private:
  OwnStatistics pvt_own;
  CollectorStatistics pvt_statistics{pvt_own.collector};
  UpdateRun pvt_run;
};

}  // namespace qx::test
