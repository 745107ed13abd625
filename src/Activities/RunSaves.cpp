#include "Activities/RunSaves.h"

#include "Activities/UpdateRun.h"
#include "Base/qxAlert.h"

using qx::String;

namespace {

// Runs the save; when it throws, emits the failure made for the file that could not be saved.
template <typename Save, typename Failure>
bool Saved(UpdateRun& run, const Save& save, const Failure& failure) {
  try {
    save();
    return true;
  } catch (const qx::Exception& error) {
    run.presenter.Emit(failure(String(error.GetFile())));
    return false;
  }
}

}  // namespace

bool SavePreferences(UpdateRun& run) {
  return Saved(run, [&] { run.Writer().Save(); },
               [](const String& file) { return UpdateEvent{.kind = UpdateEventKind::PreferencesSaveFailed, .name = file}; });
}

bool SaveAppTypeFile(UpdateRun& run) {
  return Saved(run, [&] { run.Writer().SaveAppTypeFile(); }, [&](const String& file) {
    return UpdateEvent{.kind = UpdateEventKind::AppTypeSaveFailed,
                       .name = file,
                       .flag = run.context.Live().AppTypeMovesForward()};
  });
}

bool UpdateAppTypeFile(UpdateRun& run) {
  return Saved(run, [&] { run.Writer().UpdateAppTypeFile(); }, [](const String& file) {
    return UpdateEvent{.kind = UpdateEventKind::AppTypeFileUpdateFailed, .name = file};
  });
}
