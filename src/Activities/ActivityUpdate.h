#pragma once
// One whole update run on the activity's worker thread: prepares the update
// folders, brings each part of the selected chain up to date in turn (the
// update query, the downloads, the unpacking, the install), clears old update
// files and reports completion. It drives one action at a time by polling and
// reports to the window only through the activity shell.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <functional>
#include <memory>
#include <set>

#include "Actions/FetchAttempts.h"
#include "Actions/FetchJob.h"
#include "Actions/FetchSettings.h"
#include "Actions/HttpFetchJob.h"
#include "Actions/PatchInfo.h"
#include "Actions/TorrentFetch.h"
#include "Actions/UpdateContext.h"
#include "Activities/Activity.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Torrent/ProgressMeter.h"

class Action;
class ActionClearTempFiles;
namespace qx::http {
class http_request_data_helper;
}

class ActivityUpdate : public Activity {
 public:
  enum STAGE : std::int32_t {
    STAGE_IDLE = 0,
    STAGE_PREPARE = 1,
    STAGE_PARTS = 2,
    STAGE_CLEAR_OLD_FILES = 3,
    STAGE_COMPLETE = 4,
  };
  enum PART_STEP : std::int32_t {
    PART_INIT = 0,
    PART_INTEGRITY = 1,
    PART_QUERY = 2,
    PART_TORRENT_FILES = 3,
    PART_TORRENT_DOWNLOAD = 4,
    PART_HTTP_DOWNLOAD = 5,
    PART_UNPACK = 6,
    PART_INSTALL = 7,
    PART_DONE = 8,
  };

  // One finished download, kept for the statistics until the next update query.
  struct DownloadRecord {
    qx::String fileName;
    std::uint32_t bytes = 0;  // received
    std::uint32_t size = 0;   // what the download was to deliver
    std::uint32_t duration = 0;
    qx::String transport;  // "http" or "ptp"
    qx::String source;     // the server's address (HTTP)
  };

  // diffFolder: where the diff library lies (with its trailing separator); empty
  // for the program's own folder.
  explicit ActivityUpdate(const qx::String& diffFolder = qx::String());
  ~ActivityUpdate() override;

  qx::String GetStateText() override;
  qx::String GetName() override { return L"ActivityUpdate"; }

  // The first pause between two attempts at one file; each further one doubles it.
  static void SetRetryDelay(std::chrono::milliseconds first);
  static std::chrono::milliseconds GetRetryDelay();
  // The pause after the given number of failed attempts in a row (1 or more).
  static std::chrono::milliseconds RetryPause(std::int32_t failures);

 protected:
  bool OnStart() override;
  void RequestStop() override;
  void OnStop() override;
  bool Step() override;
  void OnFinish(bool stopped) override;
  void AfterFinish(bool stopped) override;

 private:
  bool pvt_Step();
  // Ends the run after an exception that reached the worker: the failed state with its text.
  void pvt_FailOnException(const qx::String& what, const qx::String& message);

  void SetOuterState(std::int32_t stage);
  void Reset();

  // The part steps.
  bool InitPart();
  bool OnIntegrityStep();
  bool QueryStep();
  bool InstallStep();
  qx::String FindPartNeedingIntegrity();
  bool IsIntegrityDeferred(const qx::String& part);
  // The installed versions of the chain's parts as the update query names them,
  // each normalised: two equal texts ask the service the same.
  static qx::String pvt_AskedVersions();
  // After an update of the part was installed: true, with the failure shown, when the
  // query that would follow was already answered with an update in this run, which
  // would be installed again and again.
  bool pvt_RefuseRepeatedQuery(const qx::String& part);

  bool pvt_GetTorrentFiles(bool& done);
  bool pvt_DownloadByTorrent(bool& done);
  bool pvt_DownloadByHttp(bool& done);
  bool pvt_UnpackPatches(bool& done);

  // The fetch: a volume as a fetch job, the settings the fetch runs with (the
  // transport of this run), and the handling of what each source reports.
  FetchJob pvt_VolumeJob(const qx::PatchInfo::ArchiveVolumeFile& volume) const;
  FetchSettings pvt_FetchSettings() const;
  // Each starts the next volume's torrent file or HTTP download; false when none is left.
  bool pvt_RequestTorrentFile();
  bool pvt_StartHttpJob();
  bool pvt_OnTorrentFileFetched(qx::http::http_request_data_helper& transfer);
  bool pvt_StartTorrents();
  bool pvt_OnTorrentEvent(const TorrentFetch::Event& event, bool& diskFull);
  void pvt_PostTorrentProgress();
  void pvt_OnHttpStarted(std::int32_t attempt);
  void pvt_OnVolumeDownloaded(const qx::http::ResponseInfo& transfer);
  void pvt_PostHttpProgress(std::int64_t fileSize);
  // The bytes of the part present: whole volumes, and what the others hold.
  std::uint64_t pvt_PresentBytes(std::int64_t currentFileSize) const;

  // Stages and the end of a part.
  bool Prepare();
  bool ClearOldFiles();
  bool FinishPart();
  void Complete();
  void DeleteInvalidPatches();
  void CollectTempFiles(ActionClearTempFiles& action);
  // The progress of a clearing stage's action, at most once a second.
  void PostClearProgress(Action& action);
  // One step of a clearing stage: the first call logs the line and starts the action
  // made by start; true once the action has finished.
  bool StepClearing(const wchar_t* logLine, const std::function<std::unique_ptr<Action>()>& start);

  // Failure reports.
  bool UpdateAppTypeFile();
  bool SaveAppTypeFile();
  bool SavePreferences();
  bool OnQueryFailed();
  void UpdateLaunchButtonState();
  void ReportDiskFull();
  // A download step that ends the update: the failed state, the error box (the disk-full
  // one when the disk is full) and the statistics.
  void ReportDownloadFailure(bool diskFull, const wchar_t* errorId, int errorCode);

  // Shared by the steps.
  qx::String GetTargetName();
  qx::String GetTargetCaption();
  static qx::PatchInfo::VolumePtr FindVolumeToFetch(const qx::PatchInfo::Archives& archives,
                                                    qx::PatchInfo::ArchiveVolumeFile::VOLUME_FILE_STATE state);
  // The status text "<caption> <text of id>".
  qx::String pvt_CaptionText(const wchar_t* id);

  // Statistics.
  void SummariseDownloads();
  void AddDownloadBytes(const DownloadRecord& record);
  void StartDownloadPhase();
  void EndDownloadPhase();

  std::int32_t outerState = STAGE_IDLE;
  std::int32_t innerState = PART_INIT;
  qx::PatchInfo patchInfo;
  qx::PatchInfo::VolumePtr currentVolume;
  std::atomic<std::int32_t> transportKind;
  bool stateEntered = false;
  bool updatersRan = false;
  bool dynamicContentPending = false;
  // The running request of a torrent file.
  std::unique_ptr<qx::http::http_request_data_helper> httpTransfer;
  // The attempts at the current torrent file.
  FetchAttempts attempts;
  bool dropInvalidPatches = false;
  std::unique_ptr<Action> currentAction;
  // The fetch's sources while their steps run: the volumes' torrents, and the
  // current volume over HTTP.
  std::unique_ptr<TorrentFetch> torrentFetch;
  std::unique_ptr<HttpFetchJob> httpJob;
  std::map<qx::String, qx::String> deferredIntegrityVersions;
  ProgressMeter progress;
  qx::utils::AtomicFlag cancelFlag;
  std::uint32_t previousExecutionState = 0;
  std::list<DownloadRecord> downloadRecords;
  // The versions the query in progress asks with, and those of every query of this
  // run whose answer was installed.
  qx::String pvt_askedVersions;
  std::set<qx::String> pvt_installedQueries;
  const qx::String pvt_diffFolder;
  // What the actions of the run are given: made when the run starts.
  UpdateContext pvt_context;
};
