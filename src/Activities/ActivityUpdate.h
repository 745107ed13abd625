#pragma once
// One whole update run on the activity's worker thread: prepares the update
// folders, brings each part of the selected chain up to date in turn (the
// update query, the downloads, the unpacking, the install), clears old update
// files and reports completion. It drives one step at a time (UpdateStepDriver),
// each step driving its own action: the worker sleeps until the step's next turn
// is due or what the step waits for wakes the run. It reports to the window only
// through the activity shell.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Activities/Activity.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Activities/UpdateStepDriver.h"
#include "Base/qxString.h"
#include "Config/qxPreferencesRef.h"

class LauncherControl;
class PageState;
class ProtectedFiles;
namespace qx::ptp {
class Torrents;
}
namespace qx::utils {
class PathVariables;
}

class ActivityUpdate : public Activity {
 public:
  // statistics and page: where the runs report and what they show; control: what
  // they ask of the launcher itself; kept: the update files' names the clearing
  // spares, which the runs add to; torrents: the session the runs' torrent downloads
  // go through; paths: the path store the runs' folders are read from (the maker
  // keeps these alive as long as the activity); preferences: what the runs read and
  // change (the process's in the application).
  // diffFolder: where the diff library lies (with its trailing separator); empty for
  // the program's own folder. pacing: how long its fetches wait on a source.
  ActivityUpdate(UpdateStatistics& statistics, PageState& page, LauncherControl& control, ProtectedFiles& kept,
                 qx::ptp::Torrents& torrents, qx::utils::PreferencesRef preferences,
                 const qx::utils::PathVariables& paths, const qx::String& diffFolder = qx::String(),
                 const FetchPacing& pacing = FetchPacing());
  ~ActivityUpdate() override;

  qx::String GetStateText() override;
  qx::String GetName() override { return L"ActivityUpdate"; }
  // The last run failed: the process's exit status says so after an idle shutdown.
  bool HasFailed() const override { return LastError().has_value(); }
  // Any thread: what ended the last run, when it failed; nothing while a run goes
  // on, after one that ended well, or after one that was stopped.
  std::optional<UpdateError> LastError() const;

 protected:
  bool OnStart() override;
  void RequestStop() override;
  void OnStop() override;
  bool Step() override;
  // Until the step's next turn is due, or it is woken; idle (no step): nothing
  // happens until the run is stopped.
  StepDelay NextStepDelay() const override;
  void OnFinish(bool stopped) override;
  void AfterFinish(bool stopped) override;

 private:
  bool pvt_Step();
  // Lets go of the current step and what the run holds.
  void pvt_Reset();
  // Worker thread: the run has ended by itself, done or failed.
  void pvt_OnRunEnded();
  void pvt_SetLastError(std::optional<UpdateError> error);

  UpdateStatistics& pvt_statistics;
  ProtectedFiles& pvt_kept;
  qx::ptp::Torrents& pvt_torrents;
  qx::utils::PreferencesRef pvt_preferences;
  const qx::utils::PathVariables& pvt_paths;
  UpdateRun pvt_run;
  // The step in progress; none while idle or once the run is over.
  UpdateStepDriver pvt_driver{pvt_run};
  std::uint32_t pvt_previousExecutionState = 0;
  // Set by the worker when the run fails; read by the window.
  mutable std::mutex pvt_errorLock;
  std::optional<UpdateError> pvt_lastError;
};
