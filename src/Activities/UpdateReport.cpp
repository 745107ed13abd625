#include "Activities/UpdateReport.h"

#include "Actions/DiskSpaceText.h"
#include "Actions/PageState.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsCollector.h"

using qx::String;
using qx::utils::LauncherInfoSingle;
using qx::utils::PathVariables;

namespace {

PageState& Page() { return PageState::Current(); }

// Whether the app type the completed parts reach lies further along the chain
// than the active one.
bool ReachedAppTypeMovesForward() {
  auto info = LauncherInfoSingle::GetLocked();
  const qx::Content& content = info->GetChainsConfig();
  const String reached = content.GetReachedPart();
  if (reached.empty()) return false;
  const String appType = content.GetPart(reached).GetAppType();
  const String active = content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  if (active.empty() || active == content.GetInitialAppType()) return true;
  return content.GetPartIndex(reached) > content.GetPartIndex(content.GetPartForAppType(active));
}

}  // namespace

void UpdateReport::pvt_ShowSaveFailed(const qx::Exception& error) {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error.GetFile()), 0);
}

bool UpdateReport::UpdateAppTypeFile() {
  try {
    LauncherInfoSingle::GetLocked()->GetChainsConfig().UpdateAppTypeFile();
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    Page().LaunchButtonState(false);
    return false;
  }
}

bool UpdateReport::SaveAppTypeFile() {
  try {
    LauncherInfoSingle::GetLocked()->GetChainsConfig().SaveAppType();
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    if (ReachedAppTypeMovesForward()) {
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
    LauncherInfoSingle::GetLocked()->Save(PathVariables::Instance().GetLauncherInfoFilePath());
    return true;
  } catch (const qx::Exception& error) {
    QueryFailed();
    pvt_ShowSaveFailed(error);
    return false;
  }
}

bool UpdateReport::QueryFailed() {
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetPartPhase()); });
  const bool changed = pvt_run.RestoreFromAppType();
  if (changed) Page().UpdateContentList();
  UpdateLaunchButtonState();
  return changed;
}

void UpdateReport::UpdateLaunchButtonState() {
  Page().LaunchButtonState(LauncherInfoSingle::GetLocked()->GetChainsConfig().HasReachedAppType());
}

void UpdateReport::Canceled() {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  UpdateLaunchButtonState();
}

void UpdateReport::DiskFull(const String& folder, std::uint64_t needed, std::int32_t supportLink) {
  Page().CriticalError(pvt_run.TargetCaption(),
                       qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(folder), needed), supportLink);
}

void UpdateReport::DownloadFailure(bool diskFull, std::uint64_t stillToFetch, const wchar_t* errorId, int errorCode) {
  Canceled();
  if (diskFull) {
    DiskFull(pvt_run.context.patchFolder, stillToFetch, 2);
  } else {
    Page().CriticalError(pvt_run.TargetCaption(), ActionText(errorId), errorCode);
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
  Page().CriticalError(caption, qx::utils::EscapeHtml(String::Format(L"%s: %s", what, message).c_str()), 0);
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetReportPhase()); });
}
