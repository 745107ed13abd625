#pragma once
// The one voice of an update run: the steps and the actions report what happened,
// and the presenter shows it on the page and sends the statistics events, in the
// order the run shows them. It also makes the run's settings saves whose failure
// it shows. A failing step reports once, then the run ends.
#include <cstdint>
#include <list>

#include "Actions/PageState.h"
#include "Actions/UpdateEvents.h"
#include "Activities/DownloadRecords.h"
#include "Activities/UpdateStatistics.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"

struct UpdateRun;

// Why a part's extraction stopped.
struct UnpackFailure {
  bool diskFull = false;
  bool invalidPackage = false;
  qx::String folder;         // where the part extracts
  std::uint64_t needed = 0;  // bytes still needed there
};

class UpdatePresenter : public UpdateEvents {
 public:
  // The statistics are the run's: whoever makes the run gives them.
  UpdatePresenter(UpdateRun& run, UpdateStatistics& statistics) : pvt_run(run), pvt_stats(&statistics) {}
  UpdatePresenter(const UpdatePresenter&) = delete;
  UpdatePresenter& operator=(const UpdatePresenter&) = delete;

  qx::String InstallationId() { return pvt_stats->InstallationId(); }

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

  // The run.
  void ActivityCreated();
  // A run begins or ends: the recovery offer follows the update's state.
  void RunStateChanged();
  void StageChanged();

  // A part.
  void PartUpdateStarted();
  void PartQueryStarted();
  void PartQueryFailed();
  // The answer is taken into the chain; saved, it shows in the content list.
  void AnswerTaken(bool reachedAppType);
  void AnswerSaved();
  void InstallationStarted(const qx::String& part, const qx::String& version);
  void DownloadStarted(const qx::String& version);
  void DownloadFinished();
  void InstallFailed();
  void PartUpdateFinished();
  // The service brought nothing although parts are behind.
  void NothingBrought();
  // The service answered with versions this run has updated from already.
  void AnswerRepeated(const qx::String& part);

  // The downloads. The records of the downloads since the last query are counted when
  // the next query starts.
  void PreviousDownloads(const std::list<DownloadRecord>& records);
  void FetchPhaseStarted(const qx::String& cdnName);
  void FetchPhaseFinished();
  // The start status of a fetch: the text of the id after the target's caption.
  void FetchStarted(const wchar_t* statusId);
  // An attempt, or a source of a volume, failed; the download goes on or falls back.
  void FetchInterrupted();
  void TorrentAdded();
  void TorrentFetched(const DownloadRecord& record);
  // A volume fetched over HTTP from the package of the CDN name.
  void HttpFetched(const DownloadRecord& record, const qx::String& cdnName);
  // The volumes' torrent files could not be had, or the session refused one.
  void TorrentListFailed();
  void TorrentRefused();

  // The clearing stages.
  void ClearingStarted();
  void ClearingProgress(std::int32_t percent);
  void ClearingFinished();

  // The extraction step.
  void PackageOpened();
  void UnpackingShown();
  void UnpackProgress(std::int32_t percent);
  void UnpackStopped(const UnpackFailure& failure);

  // The last stage.
  void UpdateCompleted();
  void ClientFound();
  void ClientMissing();
  void LaunchAllowed(bool reachedAppType);
  void CompletionSaveFailed(const qx::String& file);

  // The actions' events.
  void QueryAsking(const qx::String& address, bool forAnswer) override;
  void QuerySent() override;
  void NewsFound(const qx::String& url) override;
  void QueryDiskFull(const qx::String& title, const qx::String& folder, std::uint64_t needed) override;
  void QueryCriticalFailure(const qx::String& title, const qx::String& message) override;
  void QueryFailurePending(const qx::String& message, STATUS_TYPE statusType) override;
  void FetchProgress(const ProgressMeter& meter, bool bytesCame, const qx::String& status,
                     std::int32_t boundSeconds) override;
  void EarlierDownloadFound() override;
  void EarlierUnpackFound() override;
  void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) override;
  void IntegrityRequested() override;
  void IntegrityInfoAddress(const qx::String& address) override;
  void IntegrityStarted() override;
  void IntegrityStageStarted(const qx::String& status) override;
  void IntegrityFileChecked(std::int32_t percent, const qx::String& status) override;
  void IntegrityFileRepaired(std::uint32_t size) override;
  void TorrentDownloadRate(std::uint32_t bytesPerSecond) override;
  void TorrentSessionEnded(const qx::ptp::SessionStatus& status) override;
  void IntegrityFinished(std::uint64_t repairedBytes, bool shown) override;
  void IntegrityFailed(const qx::String& message) override;
  void IntegritySaveFailed(const qx::String& file) override;
  void UnpackStarted() override;
  void PackageUnpackStarted(const qx::String& firstVolume) override;
  void PackageUnpacked(const qx::String& firstVolume) override;
  void UnpackFinished(bool succeeded) override;
  void UnpackInterrupted() override;
  void InstallStarted() override;
  void InstallFinished(bool succeeded) override;
  void DiffsStarted() override;
  void DiffsFinished() override;
  void DiffsFinishedAhead(std::uint32_t milliseconds) override;
  void DiffDecodeStarted() override;
  void DiffDecodeFinished(const qx::String& diff, std::int32_t code) override;
  void DiffDecodeTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                            bool counted) override;
  void InstallInterrupted() override;
  void IntegrityRequestAdded() override;
  void InstallShown(const qx::String& title, bool updatersOnly) override;
  void InstallAlertTaken() override;
  void DiffsApplying() override;
  void UpdatersStarting(const qx::String& title) override;
  void InstallAlertFailed() override;
  void InstallProgress(std::int32_t percent, const qx::String& status) override;
  void InstallActionEnded(const qx::String& title, const qx::String& errorText, bool failed,
                          bool reachedAppType) override;

 private:
  // The failed state and the box that names the settings file that could not be saved.
  static void pvt_ShowSaveFailed(const qx::Exception& error);
  // The failed look of the query: the failed icon, an empty bar and the status.
  static void pvt_ShowQueryFailed(const qx::String& status, STATUS_TYPE statusType);
  // A stage's start: the bar, the button and the status "<caption> <text of the id>".
  void pvt_ShowStageStarted(std::int32_t percent, PROGRESS_BUTTON button, bool delayed, const wchar_t* statusId,
                            STATUS_TYPE statusType) const;
  // An unpacking-type stage's progress: the bar and the status with the percentage filled in.
  void pvt_ShowStageProgress(std::int32_t percent, const wchar_t* statusId) const;

  UpdateRun& pvt_run;
  UpdateStatistics* pvt_stats;
};
