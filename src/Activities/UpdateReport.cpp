/*
 * Turns the ways an update run can stop into a failed state on the page, an error box, a launch
 * button setting and, for most of them, a statistics entry. The save methods catch the write's
 * qx::Exception and answer false, so the caller learns of the failure without handling the
 * exception itself. The button is worked out from the run's context at the moment it is asked, so
 * content has to be restored before the button is refreshed.
 */
#include "Activities/UpdateReport.h"

#include "Actions/DiskSpaceText.h"
#include "Actions/PageState.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

PageState& Page() { return PageState::Current(); }

}  // namespace

void UpdateReport::pvt_ShowSaveFailed(const qx::Exception& error) {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error.GetFile()), SUPPORT_LINK_NONE);
}

bool UpdateReport::UpdateAppTypeFile() {
  try {
    pvt_run.Writer().Apply([](qx::utils::LauncherInfo& info) { info.GetChainsConfig().UpdateAppTypeFile(); });
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    Page().LaunchButtonState(false);
    return false;
  }
}

// A failed save has two endings. While app_type_moves_forward holds, the button is switched off
// outright, with no restore and no error counted here; otherwise QueryFailed counts the error,
// puts the content back and lets the button follow the restored state.
bool UpdateReport::SaveAppTypeFile() {
  try {
    pvt_run.Writer().Apply([](qx::utils::LauncherInfo& info) { info.GetChainsConfig().SaveAppType(); });
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    if (pvt_run.context.IsTrueNow(L"app_type_moves_forward")) {
      Page().LaunchButtonState(false);
    } else {
      QueryFailed();
      UpdateLaunchButtonState();
    }
    return false;
  }
}

bool UpdateReport::SavePreferences() {
  try {
    pvt_run.Writer().Save();
    return true;
  } catch (const qx::Exception& error) {
    QueryFailed();
    pvt_ShowSaveFailed(error);
    return false;
  }
}

// The restore comes before the button update because the button depends on the state the restore
// leaves behind. The list is redrawn only when something changed.
bool UpdateReport::QueryFailed() {
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetPartPhase()); });
  const bool changed = pvt_run.RestoreFromAppType();
  if (changed) Page().UpdateContentList();
  UpdateLaunchButtonState();
  return changed;
}

void UpdateReport::UpdateLaunchButtonState() {
  Page().LaunchButtonState(pvt_run.context.IsTrueNow(L"reached_app_type"));
}

void UpdateReport::Canceled() {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  UpdateLaunchButtonState();
}

// The box speaks of the root of the folder's drive, since free space belongs to the drive and not
// to the folder.
void UpdateReport::DiskFull(const String& folder, std::uint64_t needed, SUPPORT_LINK supportLink) {
  Page().CriticalError(pvt_run.TargetCaption(),
                       qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(folder), needed), supportLink);
}

// With diskFull set, both errorId and the caller's supportLink are ignored: the box is built from
// the patch folder and stillToFetch, with the download-failed link.
void UpdateReport::DownloadFailure(bool diskFull, std::uint64_t stillToFetch, const wchar_t* errorId, SUPPORT_LINK supportLink) {
  Canceled();
  if (diskFull) {
    DiskFull(pvt_run.context.patchFolder, stillToFetch, SUPPORT_LINK_DOWNLOAD_FAILED);
  } else {
    Page().CriticalError(pvt_run.TargetCaption(), ActionText(errorId), supportLink);
  }
  StatisticsCollector::Report([](StatisticsCollector& collector) {
    collector.OnErrorOccurred(collector.GetReportPhase());
    collector.MarkInterrupted();
  });
}

void UpdateReport::Exception(const String& what, const String& message) {
  Log(LOG_ERROR, String::Format(L"Update stopped. what: %s, msg: %s", what, message));
  Canceled();
  String caption = pvt_run.TargetCaption();
  if (caption.empty()) caption = ActionText(L"UPDATE_PROCESS");
  // The exception's text is free text, so it is escaped before the box gets it; a "<" in a message
  // would otherwise be read as markup.
  Page().CriticalError(caption, qx::utils::EscapeHtml(String::Format(L"%s: %s", what, message).c_str()), SUPPORT_LINK_NONE);
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetReportPhase()); });
}
