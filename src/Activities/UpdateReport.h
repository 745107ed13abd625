#pragma once
// How an update run shows and records what ends it: the failed state, the error
// boxes, the launch button and the statistics. A step that fails reports once
// through these, then the run ends.
#include <cstdint>

#include "Actions/PageState.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"

struct UpdateRun;

class UpdateReport {
 public:
  explicit UpdateReport(UpdateRun& run) : pvt_run(run) {}

  // Each writes a settings file; false, with the failure shown, when it could not.
  bool UpdateAppTypeFile();
  bool SaveAppTypeFile();
  bool SavePreferences();
  // A query or integrity failure: the statistics, the content restored to the app type
  // (the list refreshed when it changed), the launch button. True when the content changed.
  bool QueryFailed();
  // Enabled when the parts done so far give the game an app type to run.
  void UpdateLaunchButtonState();
  // The failed state and the launch button: what every stopped step shows first.
  void Canceled();
  // The box of a full disk: the disk of the folder that ran out of room and the bytes
  // the update still needs there.
  void DiskFull(const qx::String& folder, std::uint64_t needed, SUPPORT_LINK supportLink);
  // A download step that ends the update: the failed state, the error box (the disk-full
  // one, with the bytes still to fetch, when the disk of the volumes is full) and the
  // statistics.
  void DownloadFailure(bool diskFull, std::uint64_t stillToFetch, const wchar_t* errorId, SUPPORT_LINK supportLink);
  // An exception that reached the worker: the failed state with its text.
  void Exception(const qx::String& what, const qx::String& message);

 private:
  // The failed state and the box that names the settings file that could not be saved.
  static void pvt_ShowSaveFailed(const qx::Exception& error);

  UpdateRun& pvt_run;
};
