/*
 * Wraps each save of the run's writer so that a thrown qx::Exception becomes a StepFailure naming
 * the file. The saves differ in what follows a failure: whether the chain is restored, and what
 * the launch button is told.
 */
#include "Activities/RunSaves.h"

#include "Activities/UpdateRun.h"
#include "Base/qxAlert.h"

using qx::String;

namespace {

// Runs the save; when it throws, the file that could not be saved, else nothing.
template <typename Save>
std::optional<String> UnsavedFile(const Save& save) {
  // Only qx::Exception is turned into a result; anything else passes through to the caller. An
  // empty file name still counts as a failure, since callers test the optional and not its text.
  try {
    save();
    return std::nullopt;
  } catch (const qx::Exception& error) {
    return String(error.GetFile());
  }
}

UpdateError NotSaved(UpdateErrorCategory category, const String& file) {
  return UpdateError{.category = category, .code = UpdateErrorCode::NotSaved, .detail = file};
}

}  // namespace

std::optional<StepFailure> SavePreferences(UpdateRun& run, UpdateErrorCategory category) {
  const std::optional<String> file = UnsavedFile([&] { run.Writer().Save(); });
  if (!file) return std::nullopt;
  run.RestoreAfterFailure(false);
  return run.Fail(NotSaved(category, *file));
}

std::optional<StepFailure> SaveAppTypeFile(UpdateRun& run, UpdateErrorCategory category) {
  const std::optional<String> file = UnsavedFile([&] { run.Writer().SaveAppTypeFile(); });
  if (!file) return std::nullopt;
  // Read before the failure is reported and before any restore, so the choice rests on the chain
  // as the failed save left it.
  const bool forward = run.context.Live().AppTypeMovesForward();
  StepFailure failed = run.Fail(NotSaved(category, *file));
  // The app type reached lies beyond the active one: nothing may be launched.
  if (forward) {
    run.presenter.Emit(event::LaunchAllowed{false});
    return failed;
  }
  run.RestoreAfterFailure(false);
  run.presenter.Emit(event::LaunchAllowed{run.context.Live().ReachedAppType()});
  return failed;
}

std::optional<StepFailure> UpdateAppTypeFile(UpdateRun& run, UpdateErrorCategory category) {
  const std::optional<String> file = UnsavedFile([&] { run.Writer().UpdateAppTypeFile(); });
  if (!file) return std::nullopt;
  StepFailure failed = run.Fail(NotSaved(category, *file));
  run.presenter.Emit(event::LaunchAllowed{false});
  return failed;
}
