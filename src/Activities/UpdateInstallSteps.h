#pragma once
// The last steps of each part of an update run: the install of its unpacked
// packages (or of its updaters alone) and the end of the part, whose outcome says
// what the run does next.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"

class ActionInstall;
class ActionHttpDataRequests;

// Installs the packages unpacked into the work folders (none: the updaters alone)
// and hands the part on as installed.
class InstallStep : public UpdateStepOf<UpdateStepId::Install> {
 public:
  InstallStep(UpdateRun& run, WorkFolders folders);
  ~InstallStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  UpdateRun& pvt_run;
  const WorkFolders pvt_folders;
  std::unique_ptr<ActionInstall> pvt_install;
};

// Records the part's new version; its outcome says what follows: the next part,
// the clearing once every part is up to date, or the end when the launcher
// restarts for an update of its own. It hands on the answer it leaves.
class PartFinishStep : public UpdateStepOf<UpdateStepId::PartFinish> {
 public:
  PartFinishStep(UpdateRun& run, InstalledPart installed);
  ~PartFinishStep() override;

  StepTurn Run() override;

 private:
  // How the part ends: the outcome that names the next step, or the run's failure.
  using Finish = std::variant<StepOutcome, StepFailure>;
  Finish pvt_Finish(const qx::String& part, bool hadArchives, bool installDone);
  Finish pvt_FinishGamePart(const qx::String& part);
  // A part that is not the latest yet brought nothing: the run fails.
  StepFailure pvt_FailNothingBrought();
  // The run's failure when the query that would follow was already answered with an
  // update in this run, which would be installed again and again.
  std::optional<StepFailure> pvt_RefuseRepeatedQuery(const qx::String& part);

  // A launcher part whose packages staged files (the new launcher) is checked against
  // the check list of its new version, where the service has one, before the part
  // ends: nothing while that list is fetched, then the run's failure when a staged
  // file differs from what the list names (it is set aside).
  std::optional<StepTurn> pvt_CheckStagedFiles();
  // Each listed file staged beside its target has the listed size and sum.
  std::optional<StepTurn> pvt_ProveStagedFiles(const char* list, std::size_t size);

  UpdateRun& pvt_run;
  const InstalledPart pvt_installed;
  // The installed answer without its packages.
  std::shared_ptr<const qx::PatchInfo> pvt_answer;
  std::unique_ptr<ActionHttpDataRequests> pvt_list;
  std::uint32_t pvt_listRequest = 0;
  bool pvt_stagedChecked = false;
};
