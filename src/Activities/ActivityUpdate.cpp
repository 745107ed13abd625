// The update activity's lifecycle and the driver of its steps: each step is begun,
// given turns until it ends, and the step its outcome names (NextStep) is made
// with what it handed on; the first error ends the run.
#include "Activities/ActivityUpdate.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Activities/UpdatePresenter.h"
#include "Base/ExitCode.h"
#include "Base/qxLog.h"
#include "Platform/PowerRequest.h"
#include "Torrent/Torrents.h"

using qx::String;

namespace {

const wchar_t* TransportName(std::int32_t kind) {
  switch (kind) {
    case TRANSPORT_TORRENT:
      return L"TORRENT";
    case TRANSPORT_HTTP:
      return L"HTTP";
    case TRANSPORT_COMBINED:
      return L"COMBINED";
    default:
      return L"";
  }
}

void LogKeepAwake(const std::string& note) {
  if (!note.empty()) Log(LOG_INFO, String(note.c_str()));
}

// An exception that reached the worker: what it was and its message.
UpdateError StoppedBy(const String& what, const String& message) {
  return UpdateError{.category = UpdateErrorCategory::Unexpected, .detail = message, .what = what};
}

}  // namespace

ActivityUpdate::ActivityUpdate(UpdateStatistics& statistics, PageState& page, LauncherControl& control,
                               ProtectedFiles& kept, qx::ptp::Torrents& torrents,
                               qx::utils::PreferencesRef preferences, const qx::utils::PathVariables& paths,
                               const String& diffFolder, const FetchPacing& pacing)
    : pvt_statistics(statistics),
      pvt_kept(kept),
      pvt_torrents(torrents),
      pvt_preferences(preferences),
      pvt_paths(paths),
      pvt_run(statistics, page, control, diffFolder, pacing) {
  pvt_run.WakeWith([this] { Wake(); });
  pvt_run.presenter.Emit(event::RunCreated{});
}

ActivityUpdate::~ActivityUpdate() {
  // The runner has stopped the thread; what the last run left is let go here.
  pvt_Reset();
}


String ActivityUpdate::GetStateText() {
  String text = L"Internal launcher state:\r\nCurrent state: Update\r\n";
  text += String::Format(L"Transport type: %s\r\n", TransportName(pvt_run.Transport()));
  text += pvt_torrents.GetStatusText();
  return text;
}

bool ActivityUpdate::OnStart() {
  Log(LOG_INFO, L"Start update process");
  // The run's context, made first: its live settings tell whether the last restart went wrong.
  UpdateContext context = UpdateContext::FromPreferences(pvt_preferences, pvt_paths, pvt_run.diffFolder);
  context.fetch.pacing = pvt_run.pacing;
  context.torrents = &pvt_torrents;
  context.protectedFiles = &pvt_kept;
  if (context.Live().ApplyUpdates()) {
    pvt_run.presenter.Emit(event::StagedUpdatesFound{});
    pvt_run.control.RestartLauncher(false, nullptr);
    return false;
  }
  pvt_Reset();
  pvt_SetLastError(std::nullopt);
  context.installId = pvt_statistics.InstallationId();
  pvt_run.Begin(context);
  pvt_run.SetStage(UpdateStage::Prepare);
  pvt_driver.Start<UpdateStepId::Prepare>();
  std::string note;
  pvt_previousExecutionState = qx::platform::SetExecutionState(
      qx::platform::ES_CONTINUOUS | qx::platform::ES_SYSTEM_REQUIRED | qx::platform::ES_DISPLAY_REQUIRED, &note);
  LogKeepAwake(note);
  pvt_run.presenter.Emit(event::RunStateChanged{});
  return true;
}

void ActivityUpdate::RequestStop() { pvt_run.Cancel(); }

void ActivityUpdate::OnStop() {
  Log(LOG_INFO, L"Stop update process");
  pvt_Reset();
  std::string note;
  qx::platform::SetExecutionState(pvt_previousExecutionState | qx::platform::ES_CONTINUOUS, &note);
  LogKeepAwake(note);
}

void ActivityUpdate::OnFinish(bool stopped) {
  // A stop may reach the run as the cancel request its step saw first; either way
  // the run did not end by itself.
  const bool ended = !stopped && !pvt_run.IsCancelled();
  if (!ended) pvt_SetLastError(std::nullopt);
  try {
    pvt_Reset();
  } catch (const std::exception& error) {
    Log(LOG_ERROR, String::Format(L"Update reset failed: %s", String(error.what())));
  }
  // The request belongs to the run's thread, which ends now.
  std::string note;
  qx::platform::SetExecutionState(pvt_previousExecutionState | qx::platform::ES_CONTINUOUS, &note);
  LogKeepAwake(note);
  if (ended) pvt_OnRunEnded();
}

void ActivityUpdate::pvt_OnRunEnded() {
  // A background run has no player to close it: once its update is over, well or
  // badly, it closes itself when idle. A normal run waits only after a good update.
  LauncherControl& control = pvt_run.control;
  if (control.GetLauncherMode() == LAUNCHER_MODE_BACKGROUND) {
    control.ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
  }
}

void ActivityUpdate::AfterFinish(bool) { pvt_run.presenter.Emit(event::RunStateChanged{}); }

void ActivityUpdate::pvt_Reset() {
  // The step's action and transfers stop their threads as they go.
  pvt_driver.Reset();
  pvt_run.Reset();
}

Activity::StepDelay ActivityUpdate::NextStepDelay() const {
  if (!pvt_driver.IsRunning()) return kUntilStopped;
  const std::optional<UpdateStepDriver::Clock::time_point> due = pvt_driver.Due();
  if (!due) return kUntilWoken;
  const auto left = std::chrono::ceil<StepDelay>(*due - UpdateStepDriver::Clock::now());
  return std::max(left, StepDelay::zero());
}

bool ActivityUpdate::Step() {
  // Nothing thrown may end the program: it ends the run, shown like any failure.
  UpdateError stopped;
  try {
    return pvt_Step();
  } catch (const qx::Exception& error) {
    stopped = StoppedBy(error.GetName(), error.GetDetail());
  } catch (const std::exception& error) {
    stopped = StoppedBy(L"unexpected error", String(error.what()));
  } catch (...) {
    stopped = StoppedBy(L"unexpected error", L"unknown exception");
  }
  pvt_SetLastError(pvt_run.Fail(std::move(stopped)).Error());
  return true;
}

std::optional<UpdateError> ActivityUpdate::LastError() const {
  std::lock_guard guard(pvt_errorLock);
  return pvt_lastError;
}

void ActivityUpdate::pvt_SetLastError(std::optional<UpdateError> error) {
  std::lock_guard guard(pvt_errorLock);
  pvt_lastError = std::move(error);
}

bool ActivityUpdate::pvt_Step() {
  // Idle: nothing is left to do until the run is stopped.
  if (!pvt_driver.IsRunning()) return false;
  if (std::optional<StepFailure> failed = pvt_driver.Turn()) {
    pvt_SetLastError(failed->Error());
    return true;
  }
  return pvt_driver.Current() == UpdateStepId::End;
}
