#pragma once
// The last steps of each part of an update run: the install of its unpacked
// packages (or of its updaters alone) and the end of the part, which picks what
// the run does next.
#include <memory>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"

class ActionInstall;

class InstallStep : public UpdateStep {
 public:
  explicit InstallStep(UpdateRun& run);
  ~InstallStep() override;

  StepResult Run() override;

 private:
  UpdateRun& pvt_run;
  std::unique_ptr<ActionInstall> pvt_install;
  bool pvt_entered = false;
};

// Records the part's new version and picks the next step: the next part, the
// clearing once every part is up to date, or the end when the launcher restarts
// for an update of its own.
class PartFinishStep : public UpdateStep {
 public:
  explicit PartFinishStep(UpdateRun& run) : UpdateStep(UpdateStepId::PartFinish), pvt_run(run) {}

  StepResult Run() override;
  UpdateStepId Next() const override { return pvt_next; }

 private:
  StepResult pvt_Finish(const qx::String& part, bool hadArchives, bool installDone);
  StepResult pvt_FinishGamePart(const qx::String& part);
  // A part that is not the latest yet brought nothing: the failure shown, the run ends.
  StepResult pvt_FailNothingBrought();
  // True, with the failure shown, when the query that would follow was already
  // answered with an update in this run, which would be installed again and again.
  bool pvt_RefuseRepeatedQuery(const qx::String& part);

  UpdateRun& pvt_run;
  UpdateStepId pvt_next = UpdateStepId::PartStart;
};
