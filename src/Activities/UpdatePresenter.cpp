#include "Activities/UpdatePresenter.h"

#include "Actions/DiskSpaceText.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxIntegrityOptions.h"

using qx::String;

namespace {

PageState& Page() { return PageState::Current(); }

// A status line of the run's own: no support link.
void Status(const String& text, STATUS_TYPE statusType) {
  Page().SetStatusMsg(text, statusType, SUPPORT_LINK_NONE);
}

}  // namespace

void UpdatePresenter::pvt_ShowSaveFailed(const qx::Exception& error) {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error.GetFile()), SUPPORT_LINK_NONE);
}

bool UpdatePresenter::UpdateAppTypeFile() {
  try {
    pvt_run.Writer().UpdateAppTypeFile();
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    Page().LaunchButtonState(false);
    return false;
  }
}

bool UpdatePresenter::SaveAppTypeFile() {
  try {
    pvt_run.Writer().SaveAppTypeFile();
    return true;
  } catch (const qx::Exception& error) {
    pvt_ShowSaveFailed(error);
    if (pvt_run.context.Live().AppTypeMovesForward()) {
      Page().LaunchButtonState(false);
    } else {
      QueryFailed();
      UpdateLaunchButtonState();
    }
    return false;
  }
}

bool UpdatePresenter::SavePreferences() {
  try {
    pvt_run.Writer().Save();
    return true;
  } catch (const qx::Exception& error) {
    QueryFailed();
    pvt_ShowSaveFailed(error);
    return false;
  }
}

bool UpdatePresenter::QueryFailed() {
  pvt_stats->ErrorInPartPhase();
  const bool changed = pvt_run.RestoreFromAppType();
  if (changed) Page().UpdateContentList();
  UpdateLaunchButtonState();
  return changed;
}

void UpdatePresenter::UpdateLaunchButtonState() {
  Page().LaunchButtonState(pvt_run.context.Live().ReachedAppType());
}

void UpdatePresenter::Canceled() {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  UpdateLaunchButtonState();
}

void UpdatePresenter::DiskFull(const String& folder, std::uint64_t needed, SUPPORT_LINK supportLink) {
  Page().CriticalError(pvt_run.TargetCaption(),
                       qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(folder), needed), supportLink);
}

void UpdatePresenter::DownloadFailure(bool diskFull, std::uint64_t stillToFetch, const wchar_t* errorId,
                                      SUPPORT_LINK supportLink) {
  Canceled();
  if (diskFull) {
    DiskFull(pvt_run.context.patchFolder, stillToFetch, SUPPORT_LINK_DOWNLOAD_FAILED);
  } else {
    Page().CriticalError(pvt_run.TargetCaption(), ActionText(errorId), supportLink);
  }
  pvt_stats->ErrorInReportPhase();
  pvt_stats->MarkInterrupted();
}

void UpdatePresenter::Exception(const String& what, const String& message) {
  Log(LOG_ERROR, String::Format(L"Update stopped. what: %s, msg: %s", what, message));
  Canceled();
  String caption = pvt_run.TargetCaption();
  if (caption.empty()) caption = ActionText(L"UPDATE_PROCESS");
  Page().CriticalError(caption, qx::utils::EscapeHtml(String::Format(L"%s: %s", what, message).c_str()),
                       SUPPORT_LINK_NONE);
  pvt_stats->ErrorInReportPhase();
}

void UpdatePresenter::ActivityCreated() { pvt_stats->ActivityCreated(); }

void UpdatePresenter::RunStateChanged() { Page().UpdateDisplayRecoveryState(); }

void UpdatePresenter::StageChanged() { Page().UpdateContentList(); }

void UpdatePresenter::PartUpdateStarted() { pvt_stats->PartUpdateStarted(); }

void UpdatePresenter::PartQueryStarted() { Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, true); }

void UpdatePresenter::PartQueryFailed() {
  QueryFailed();
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
}

void UpdatePresenter::AnswerTaken(bool reachedAppType) { Page().LaunchButtonState(reachedAppType); }

void UpdatePresenter::AnswerSaved() {
  Page().UpdateContentList();
  UpdateLaunchButtonState();
}

void UpdatePresenter::InstallationStarted(const String& part, const String& version) {
  pvt_stats->GameInstallationStarted(part, version);
}

void UpdatePresenter::DownloadStarted(const String& version) { pvt_stats->PartDownloadStarted(version); }

void UpdatePresenter::DownloadFinished() { pvt_stats->PartDownloadFinished(); }

void UpdatePresenter::InstallFailed() { pvt_stats->ErrorOccurred(StatisticsReportKeeper::PHASE_INSTALL); }

void UpdatePresenter::PartUpdateFinished() { pvt_stats->PartUpdateFinished(); }

void UpdatePresenter::NothingBrought() {
  Canceled();
  Page().CriticalError(pvt_run.TargetCaption(), ActionText(L"UPDATE_ERROR_PATCH_INFO"), SUPPORT_LINK_UPDATE_FAILED);
  pvt_stats->ReportInterrupted();
}

void UpdatePresenter::AnswerRepeated(const String& part) {
  QueryFailed();
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  Page().CriticalError(pvt_run.context.Live().ChainCaption(part), ActionText(L"UPDATE_ERROR_PATCH_INFO"),
                       SUPPORT_LINK_UPDATE_FAILED);
}

void UpdatePresenter::PreviousDownloads(const std::list<DownloadRecord>& records) {
  if (records.empty()) return;
  std::vector<StatisticsDownloadItem> items;
  for (const DownloadRecord& record : records) items.push_back(StatisticsItem(record));
  pvt_stats->RecordPatches(items);
}

void UpdatePresenter::FetchPhaseStarted(const String& cdnName) { pvt_stats->DownloadStarted(cdnName); }

void UpdatePresenter::FetchPhaseFinished() { pvt_stats->DownloadFinished(); }

void UpdatePresenter::FetchStarted(const wchar_t* statusId) {
  pvt_ShowStageStarted(0, PROGRESS_BUTTON_CANCEL, false, statusId, STATUS_TYPE_DOWNLOADING);
}

void UpdatePresenter::FetchInterrupted() { pvt_stats->ReportInterrupted(); }

void UpdatePresenter::TorrentAdded() { pvt_stats->ReportPending(); }

void UpdatePresenter::TorrentFetched(const DownloadRecord& record) {
  pvt_stats->PartDownloadAmount(StatisticsItem(record));
}

void UpdatePresenter::HttpFetched(const DownloadRecord& record, const String& cdnName) {
  StatisticsEventMaps stats;
  stats.seconds = record.duration;
  stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, cdnName, record.bytes);
  pvt_stats->ReportPending();
  pvt_stats->PartDownloadAmount(StatisticsItem(record));
  pvt_stats->DownloadStats(stats);
}

void UpdatePresenter::TorrentListFailed() {
  Canceled();
  Page().CriticalError(pvt_run.TargetCaption(), ActionText(L"UPDATE_ERROR_PATCH_LIST"), SUPPORT_LINK_NONE);
  pvt_stats->MarkInterrupted();
  pvt_stats->ErrorInReportPhase();
}

void UpdatePresenter::TorrentRefused() {
  Canceled();
  Page().CriticalError(pvt_run.TargetCaption(), ActionText(L"UPDATE_ERROR_PTP_DOWNLOAD"), SUPPORT_LINK_NONE);
}

void UpdatePresenter::pvt_ShowStageStarted(std::int32_t percent, PROGRESS_BUTTON button, bool delayed,
                                           const wchar_t* statusId, STATUS_TYPE statusType) const {
  Page().SetProgressBar(percent, L"", nullptr);
  Page().SetProgressButton(button, delayed);
  Status(pvt_run.CaptionText(statusId), statusType);
}

void UpdatePresenter::pvt_ShowStageProgress(std::int32_t percent, const wchar_t* statusId) const {
  Page().SetProgressBar(percent, L"", nullptr);
  Status(String::Format(pvt_run.CaptionText(statusId).c_str(), percent), STATUS_TYPE_UNPACKING);
}

void UpdatePresenter::ClearingStarted() {
  pvt_ShowStageStarted(100, PROGRESS_BUTTON_CANCEL_DISABLED, true, L"UPDATE_TARGET_STATE_CLEAR_INIT",
                       STATUS_TYPE_UNPACKING);
}

void UpdatePresenter::ClearingProgress(std::int32_t percent) {
  pvt_ShowStageProgress(percent, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS");
}

void UpdatePresenter::ClearingFinished() { Page().SetProgressBar(100, L"", nullptr); }

void UpdatePresenter::PackageOpened() { pvt_stats->ReportPending(); }

void UpdatePresenter::UnpackingShown() {
  pvt_ShowStageStarted(0, PROGRESS_BUTTON_CANCEL, false, L"UPDATE_TARGET_STATE_UNPACK_INIT", STATUS_TYPE_UNPACKING);
}

void UpdatePresenter::UnpackProgress(std::int32_t percent) {
  pvt_ShowStageProgress(percent, L"UPDATE_TARGET_STATE_UNPACK_PROGRESS");
}

void UpdatePresenter::UnpackStopped(const UnpackFailure& failure) {
  Canceled();
  const String caption = pvt_run.TargetCaption();
  if (failure.diskFull) {
    DiskFull(failure.folder, failure.needed, SUPPORT_LINK_UNPACK_FAILED);
  } else if (failure.invalidPackage) {
    Page().WarningBox(caption, ActionText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
  } else {
    Page().CriticalError(caption, ActionText(L"UPDATE_ERROR_UNPACK_PATCH"), SUPPORT_LINK_UNPACK_FAILED);
  }
  pvt_stats->ErrorOccurred(StatisticsReportKeeper::PHASE_UNPACK);
}

void UpdatePresenter::UpdateCompleted() {
  Page().SetProgressBar(0, L"", nullptr);
  Status(ActionText(L"UPDATE_STATE_NO_PATCHES"), STATUS_TYPE_COMPLETED);
}

void UpdatePresenter::ClientFound() {
  Page().SetProgressButton(PROGRESS_BUTTON_NONE, false);
  pvt_stats->GameInstallationFinished();
}

void UpdatePresenter::ClientMissing() {
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  Page().CloseClientAlert();
  const String hint = ActionText(qx::utils::IsIntegrityRecoveryShown() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                       : L"APP_ERROR_REINSTALL_GAME");
  const String text = String::Format(ActionText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(),
                                     qx::utils::EscapeHtml(pvt_run.context.clientFile));
  Page().CriticalBox(ActionText(L"ALTV_APP_TITLE"), text, hint, SUPPORT_LINK_NONE);
}

void UpdatePresenter::LaunchAllowed(bool reachedAppType) { Page().LaunchButtonState(reachedAppType); }

void UpdatePresenter::CompletionSaveFailed(const String& file) {
  Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(file), SUPPORT_LINK_NONE);
}

void UpdatePresenter::pvt_ShowQueryFailed(const String& status, STATUS_TYPE statusType) {
  Page().SetApplicationIcon(APPLICATION_ICON_FAILED);
  Page().SetProgressBar(0, L"", L"");
  Page().SetStatusMsg(status, statusType, SUPPORT_LINK_UPDATE_FAILED);
}

void UpdatePresenter::QueryAsking(const String& address, bool forAnswer) {
  if (forAnswer) pvt_stats->EventsAddress(address);
  Page().SetProgressBar(0, L"", L"");
  Status(ActionText(L"UPDATE_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING);
}

void UpdatePresenter::QuerySent() { pvt_stats->UpdateRequested(); }

void UpdatePresenter::NewsFound(const String& url) { Page().SetDynCont(url); }

void UpdatePresenter::QueryDiskFull(const String& title, const String& folder, std::uint64_t needed) {
  // The bar before the icon, as the space check has always shown it.
  Page().SetProgressBar(0, L"", L"");
  Page().SetApplicationIcon(APPLICATION_ICON_FAILED);
  Page().SetStatusMsg(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR, SUPPORT_LINK_UPDATE_FAILED);
  // The whole amount (never 0 here), not the shortfall.
  Page().CriticalError(title, qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(folder), needed),
                       SUPPORT_LINK_NONE);
  pvt_stats->ReportInterrupted();
}

void UpdatePresenter::QueryCriticalFailure(const String& title, const String& message) {
  pvt_ShowQueryFailed(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR);
  Page().CriticalError(title, message, SUPPORT_LINK_UPDATE_FAILED);
}

void UpdatePresenter::QueryFailurePending(const String& message, STATUS_TYPE statusType) {
  pvt_ShowQueryFailed(message, statusType);
}

void UpdatePresenter::FetchProgress(const ProgressMeter& meter, bool bytesCame, const String& status,
                                    std::int32_t boundSeconds) {
  if (bytesCame) {
    Page().SetProgressBar(meter.GetPercent(), meter.FormatStats(), meter.FormatSpeed());
    Status(status, STATUS_TYPE_DOWNLOADING);
  } else {
    Page().SetProgressBar(meter.GetPercent(), meter.FormatTimeLeft(boundSeconds), nullptr);
  }
}

void UpdatePresenter::EarlierDownloadFound() { pvt_stats->MarkPartInterrupted(StatisticsReportKeeper::PHASE_DOWNLOAD); }

void UpdatePresenter::EarlierUnpackFound() { pvt_stats->MarkPartInterrupted(StatisticsReportKeeper::PHASE_INSTALL); }

void UpdatePresenter::ReportVersions(const String& lang, const String& from, const String& to) {
  pvt_stats->ReportVersions(lang, from, to);
}

void UpdatePresenter::IntegrityRequested() { pvt_stats->IntegrityRequested(); }

void UpdatePresenter::IntegrityInfoAddress(const String& address) { pvt_stats->EventsAddress(address); }

void UpdatePresenter::IntegrityStarted() { pvt_stats->IntegrityStarted(); }

void UpdatePresenter::IntegrityStageStarted(const String& status) {
  Page().SetProgressBar(0, L"", L"");
  Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  Status(status, STATUS_TYPE_DOWNLOADING);
}

void UpdatePresenter::IntegrityFileChecked(std::int32_t percent, const String& status) {
  Page().SetProgressBar(percent, L"", L"");
  Status(status, STATUS_TYPE_INSTALLING);
}

void UpdatePresenter::IntegrityFileRepaired(std::uint32_t size) { pvt_stats->IntegrityFileRepaired(size); }

void UpdatePresenter::TorrentDownloadRate(std::uint32_t bytesPerSecond) { pvt_stats->DownloadRate(bytesPerSecond); }

void UpdatePresenter::TorrentSessionEnded(const qx::ptp::SessionStatus& status) { pvt_stats->UploadTotals(status); }

void UpdatePresenter::IntegrityFinished(std::uint64_t repairedBytes, bool shown) {
  pvt_stats->IntegrityFinished(repairedBytes);
  if (!shown) return;
  Page().SetProgressBar(100, L"", L"");
  Status(ActionText(L"INTEGRITY_STATE_COMPLETE"), STATUS_TYPE_INSTALLING);
}

void UpdatePresenter::IntegrityFailed(const String& message) {
  Page().FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
  Page().CriticalError(ActionText(L"INTEGRITY_TARGET_CLIENT"), message, SUPPORT_LINK_NONE);
}

void UpdatePresenter::IntegritySaveFailed(const String& file) {
  Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(file), SUPPORT_LINK_NONE);
  Page().FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
}

void UpdatePresenter::UnpackStarted() { pvt_stats->PartUnpackStarted(); }

void UpdatePresenter::PackageUnpackStarted(const String& firstVolume) { pvt_stats->PatchUnpackStarted(firstVolume); }

void UpdatePresenter::PackageUnpacked(const String& firstVolume) { pvt_stats->PatchUnpackFinished(firstVolume); }

void UpdatePresenter::UnpackFinished(bool succeeded) { pvt_stats->PartUnpackFinished(succeeded); }

void UpdatePresenter::UnpackInterrupted() { pvt_stats->ReportInterrupted(); }

void UpdatePresenter::InstallStarted() { pvt_stats->PartInstallStarted(); }

void UpdatePresenter::InstallFinished(bool succeeded) { pvt_stats->PartInstallFinished(succeeded); }

void UpdatePresenter::DiffsStarted() { pvt_stats->BdiffsStarted(); }

void UpdatePresenter::DiffsFinished() { pvt_stats->BdiffsFinished(); }

void UpdatePresenter::DiffsFinishedAhead(std::uint32_t milliseconds) { pvt_stats->BdiffsFinishedAhead(milliseconds); }

void UpdatePresenter::DiffDecodeStarted() { pvt_stats->BdiffFileStarted(); }

void UpdatePresenter::DiffDecodeFinished(const String& diff, std::int32_t code) {
  pvt_stats->BdiffFileFinished(diff, code);
}

void UpdatePresenter::DiffDecodeTakenAhead(const String& diff, std::int32_t code, std::uint32_t milliseconds,
                                           bool counted) {
  pvt_stats->BdiffFileTakenAhead(diff, code, milliseconds, counted);
}

void UpdatePresenter::InstallInterrupted() { pvt_stats->ReportInterrupted(); }

void UpdatePresenter::IntegrityRequestAdded() { pvt_stats->IntegrityLaunchedAuto(); }

void UpdatePresenter::InstallShown(const String& title, bool updatersOnly) {
  String text;
  if (updatersOnly) {
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    Page().LaunchButtonState(false);
    text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT");
  } else {
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    text = ActionText(L"UPDATE_TARGET_STATE_INSTALL_INIT");
  }
  Status(String::Format(L"%s %s", title, text), STATUS_TYPE_INSTALLING);
  Page().SetProgressBar(0, L"", nullptr);
}

void UpdatePresenter::InstallAlertTaken() { pvt_stats->ReportPending(); }

void UpdatePresenter::DiffsApplying() { Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false); }

void UpdatePresenter::UpdatersStarting(const String& title) {
  Status(String::Format(L"%s %s", title, ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT")), STATUS_TYPE_INSTALLING);
  Page().SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
  Page().LaunchButtonState(false);
}

void UpdatePresenter::InstallAlertFailed() { Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED")); }

void UpdatePresenter::InstallProgress(std::int32_t percent, const String& status) {
  Page().SetProgressBar(percent, L"", nullptr);
  Status(status, STATUS_TYPE_INSTALLING);
}

void UpdatePresenter::InstallActionEnded(const String& title, const String& errorText, bool failed,
                                         bool reachedAppType) {
  if (!failed) Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  Page().LaunchButtonState(reachedAppType);
  if (failed) Page().CriticalError(title, errorText, SUPPORT_LINK_NONE);
}
