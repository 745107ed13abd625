#pragma once
// The integrity check of one game part: fetches the check list the update service
// publishes for the installed version, compares every listed file with the
// installed one, and fetches the original of every missing or damaged file, by
// BitTorrent with the file's address as web seed or over HTTP. The action reports
// to the window itself (status line, progress, error box) and posts no alerts.
//
// It works in numbered steps, one slice per Run: the update information, the
// check lists, the comparison, finding sources, BitTorrent, moving the BitTorrent
// downloads, HTTP, and one of the two finishing steps.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <libtorrent/sha1_hash.hpp>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Actions/Action.h"
#include "Actions/FetchJob.h"
#include "Actions/FetchSettings.h"
#include "Actions/HttpFetchQueue.h"
#include "Actions/IntegrityFile.h"
#include "Actions/TorrentFetch.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Torrent/ProgressMeter.h"

enum INTEGRITY_STEP : std::int32_t {
  INTEGRITY_STEP_IDLE = 0,
  INTEGRITY_STEP_GET_INFO = 1,
  INTEGRITY_STEP_GET_CHECK_LISTS = 2,
  INTEGRITY_STEP_COMPARE = 3,
  INTEGRITY_STEP_PREPARE_SOURCES = 4,
  INTEGRITY_STEP_PTP = 6,
  INTEGRITY_STEP_MOVE_ORIGINALS = 7,
  INTEGRITY_STEP_HTTP = 8,
  INTEGRITY_STEP_FINISH_RESET = 9,
  INTEGRITY_STEP_FINISH = 10,
};
class ActionIntegrity : public Action {
 public:
  // The owner's stop value: 1 means the owner is stopping.
  using CancelFlag = qx::utils::AtomicFlag;

  // diffFolder: where the diff library lies (with its trailing "/"); empty for the
  // program's own folder. Its decodable extensions name the leftover difference
  // files the comparison clears.
  ActionIntegrity(const qx::String& part, const CancelFlag* cancelFlag, const qx::String& diffFolder = {});
  ~ActionIntegrity() override;

  bool Start() override;
  void Stop() override;
  void OnRun() override;

  // Failures while getting the information or the check lists end the action
  // quietly: for a part that is not completed yet.
  void ClearQuietErrors() { pvt_reportInfoErrors = false; }
  bool IsCheckListReceived() const { return pvt_checkListReceived; }

 private:
  using InfoHash = libtorrent::sha1_hash;
  struct HashEntry {
    std::optional<std::int32_t> torrentId;
    IntegrityFile* file = nullptr;
  };

  void pvt_Reset();
  void pvt_ReportError(const wchar_t* textId);
  void pvt_ReportErrorText(const qx::String& text);
  std::int32_t pvt_FailureLevel() const { return pvt_reportInfoErrors ? 2 : 1; }
  void pvt_PostStartStatus(const wchar_t* stateId);
  // The preferences could not be saved: tells the player and ends the check as cancelled.
  static void pvt_ReportSaveFailure(const qx::Exception& error);
  void pvt_DeleteSubAction();

  // Steps 1 and 2.
  bool pvt_GetInfo(bool& done);
  bool pvt_ParseInfo(const char* body, std::uint32_t size);
  bool pvt_GetCheckLists(bool& done);
  void pvt_ParseCheckList(std::uint32_t requestId, std::uint32_t size, const char* body);

  // Step 3 and the decision after it.
  bool pvt_CompareFiles(bool& done, bool& corruptMissing);
  void pvt_DecideAfterCompare();
  void pvt_MigrateOldFiles(const IntegrityFile& file);
  void pvt_RenameOldFile(const IntegrityFile& file, const qx::String& from, const qx::String& to);

  // Steps 4 to 10.
  std::int32_t pvt_PrepareSources(bool& done);
  void pvt_SendSourceRequests();
  std::int32_t pvt_ProcessSourceAnswers();
  bool pvt_WriteTorrentFile(const qx::String& path, std::uint32_t size, const char* bytes);
  bool pvt_DownloadByTorrent(bool& done);
  void pvt_GroupByInfoHash();
  void pvt_StartTorrents();
  bool pvt_AddTorrents();
  // The torrent of the file: its id, -1 when the session refused it, nothing when
  // the file was passed over.
  std::optional<std::int32_t> pvt_AddTorrent(IntegrityFile& file);
  bool pvt_OnTorrentEvent(const TorrentFetch::Event& event);
  // The files of the torrent's content that wait for it go to the HTTP step.
  void pvt_FallBackToHttp(std::optional<std::int32_t> torrentId);
  void pvt_OnTorrentComplete(std::int32_t torrentId);
  bool pvt_MoveOriginals();
  std::int32_t pvt_DownloadByHttp();
  std::int32_t pvt_PrepareHttpFile(IntegrityFile& file);
  std::int32_t pvt_QueueHttpFiles();
  void pvt_AddHttpRequests();
  std::int32_t pvt_OnHttpOutcome(const HttpFetchQueue::Outcome& outcome);
  // A finished HTTP download: put in place when its size and checksum are right.
  std::int32_t pvt_PlaceHttpDownload(std::uint32_t id, IntegrityFile& file);
  void pvt_PostHttpProgress();
  bool pvt_FinishReset() { return pvt_Finishing(true); }
  bool pvt_Finish() { return pvt_Finishing(false); }
  bool pvt_Finishing(bool resetVersion);
  // The text of a failure when a file is still not valid at the end; null when all are.
  const wchar_t* pvt_UnrepairedFailure();
  // Whether the file's content has its listed checksum.
  bool pvt_HasListedChecksum(const qx::String& path, const IntegrityFile& file, std::uint32_t* found = nullptr);
  void pvt_MarkRepaired(std::uint32_t size, bool countValid);

  std::map<std::int32_t, std::unique_ptr<IntegrityFile>> pvt_files;
  std::map<std::uint32_t, IntegrityFile*> pvt_pendingRequests;
  std::deque<IntegrityFile*> pvt_fetchQueue;
  std::deque<InfoHash> pvt_pendingInfoHashes;
  std::map<InfoHash, std::vector<HashEntry>> pvt_filesByInfoHash;
  qx::utils::LockedCounter pvt_totalBytes;
  // The bytes already on disk of the partial downloads the comparison kept.
  qx::utils::LockedCounter pvt_partialBytes;
  qx::utils::LockedCounter pvt_validBytes;
  qx::utils::LockedCounter pvt_validBytesAtHttpStart;
  qx::utils::LockedCounter pvt_resumedBytes;
  std::list<qx::String> pvt_patchInfoUrls;
  std::list<IntegrityReport> pvt_reports;
  qx::String pvt_referenceRepository;
  std::int32_t pvt_step = INTEGRITY_STEP_IDLE;
  bool pvt_subActionStarted = false;
  std::unique_ptr<Action> pvt_subAction;
  // The fetch's sources while steps 6 and 8 run.
  std::unique_ptr<TorrentFetch> pvt_torrentFetch;
  std::unique_ptr<HttpFetchQueue> pvt_httpFetch;
  const CancelFlag* pvt_cancelFlag;
  ProgressMeter pvt_progress;
  bool pvt_privatePtp = false;
  bool pvt_reportInfoErrors = true;
  bool pvt_checkListReceived = false;

  qx::String pvt_diffFolder;
  // The transport and the rest the fetch runs with, read when finding sources begins.
  FetchSettings pvt_fetchSettings;
};
