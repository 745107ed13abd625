#pragma once
// For actions a test runs outside an update: their events go through an update
// run's presenter, so the page and the statistics see what they would in a run.
#include "Activities/UpdateRun.h"

namespace qx::test {

class PresentedRun {
 public:
  UpdateContext Context(UpdateContext context) {
    context.events = &pvt_run.presenter;
    return context;
  }

 private:
  UpdateRun pvt_run{L""};
};

}  // namespace qx::test
