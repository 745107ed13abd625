#pragma once
// One thing that happened in an update run, told as facts: what kind of thing, and
// the sizes, names and codes that go with it. The presenter words it for the page
// and the statistics count it, each from its own table keyed by the kind; nothing
// here speaks the page's language.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Actions/Run/FetchStage.h"
#include "Base/qxString.h"
#include "Stats/StatisticsDownloadItem.h"
#include "Torrent/ProgressMeter.h"
#include "Torrent/Torrents.h"

// The facts each kind carries are named beside it; the others stay at their defaults.
enum class UpdateEventKind : std::uint8_t {
  // The run.
  RunCreated,
  RunStateChanged,  // a run began or ended
  StageChanged,
  RunStopped,  // an exception reached the worker: name (what), failure.detail (its message)
  // A part.
  PartStarted,
  PartQueryStarted,
  QueryFailed,      // a query or integrity failure: the chain goes back to its app type
  PartQueryFailed,  // as QueryFailed, and the query may be retried
  AnswerTaken,      // flag: the parts done reach the app type
  AnswerSaved,
  InstallationStarted,  // name (part), to (version)
  DownloadStarted,      // to (version)
  DownloadFinished,
  InstallFailed,
  PartFinished,
  NothingBrought,  // the service brought nothing although parts are behind
  AnswerRepeated,  // name (part): versions this run has updated from already
  // The settings files the run saves: name (the file that could not be saved).
  AppTypeSaveFailed,  // flag: the app type reached lies beyond the active one
  AppTypeFileUpdateFailed,
  PreferencesSaveFailed,
  // The downloads.
  PreviousDownloads,   // downloads: those since the last query
  FetchPhaseStarted,   // name (the CDN's)
  FetchPhaseFinished,
  FetchStarted,        // source
  FetchInterrupted,    // an attempt or a source of a volume failed; the download goes on
  TorrentAdded,
  TorrentFetched,      // downloads (the one file)
  HttpFetched,         // downloads (the one file), name (the CDN's)
  TorrentListFailed,   // the volumes' torrent files could not be had
  TorrentRefused,      // the session refused one
  DownloadFailed,      // source; failure: DiskFull (bytes still to fetch) or what failed
  FetchProgress,       // meter, flag (bytes came), code (the bound in seconds)
  TorrentDownloadRate,  // bytes (per second)
  TorrentSessionEnded,  // session
  // The clearing stages.
  ClearingStarted,
  ClearingProgress,  // percent
  ClearingFinished,
  // The extraction.
  EarlierDownloadFound,
  EarlierUnpackFound,
  ReportVersions,  // name (language), from, to
  PackageOpened,
  UnpackingShown,
  UnpackProgress,  // percent
  UnpackStopped,   // failure: DiskFull (detail: folder, needed), InvalidPackage or UnpackFailed
  UnpackStarted,
  PackageUnpackStarted,  // name (first volume)
  PackageUnpacked,       // name (first volume)
  UnpackFinished,        // flag (succeeded)
  UnpackInterrupted,
  // The last stage.
  UpdateCompleted,
  ClientFound,
  ClientMissing,
  LaunchAllowed,         // flag: the parts done reach the app type
  CompletionSaveFailed,  // name (file)
  // The update query.
  QueryAsking,          // name (address), flag: asks for the answer, not only the news
  QuerySent,
  NewsFound,            // name (address)
  QueryDiskFull,        // name (part), failure: DiskFull
  QueryCriticalFailure,  // name (part, may be empty), failure
  QueryFailurePending,   // failure: shown in the status line only, the query waits it out
  // A part's integrity check.
  IntegrityRequested,
  IntegrityInfoAddress,  // name (address)
  IntegrityStarted,
  IntegrityInfoShown,
  IntegrityCheckShown,
  IntegrityFetchStarted,   // source
  IntegrityFetchProgress,  // meter, flag (bytes came), code (the bound in seconds)
  IntegrityFileChecked,    // percent
  IntegrityFileRepaired,   // bytes
  IntegrityFinished,       // bytes (repaired), flag: shown as complete
  IntegrityFailed,         // failure
  IntegritySaveFailed,     // name (file)
  // A part's installation; the worker's events come from its thread.
  InstallStarted,
  InstallFinished,  // flag (succeeded)
  DiffsStarted,
  DiffsFinished,
  DiffsFinishedAhead,   // milliseconds
  DiffDecodeStarted,
  DiffDecodeFinished,   // name (difference file), code (the decode's)
  DiffDecodeTakenAhead,  // name, code, milliseconds, flag: counted
  InstallInterrupted,
  IntegrityRequestAdded,  // a file that could not be patched asks for the part's check
  InstallShown,           // name (the part's title), flag: only the updater modules run
  InstallAlertTaken,
  DiffsApplying,
  UpdatersStarting,  // name (title)
  InstallAlertFailed,
  // The installation's progress: name (title), percent.
  InstallProgress,
  UpdatersProgress,
  InstallClearProgress,
  InstallEnded,  // name (title), flag: the parts done reach the app type; failure when it failed
};

inline constexpr std::size_t kUpdateEventKinds = static_cast<std::size_t>(UpdateEventKind::InstallEnded) + 1;

// A table's rows ({kind, entry}) indexed by their kind; a kind without a row has a null entry.
template <typename Entry, typename Row, std::size_t N>
std::array<Entry, kUpdateEventKinds> TableByKind(const Row (&rows)[N]) {
  std::array<Entry, kUpdateEventKinds> byKind{};
  for (const Row& row : rows) byKind[static_cast<std::size_t>(row.kind)] = row.entry;
  return byKind;
}

// Why something failed.
enum class FailureCategory : std::uint8_t {
  None,
  AnswerUnusable,        // the update answer cannot be used
  ServiceReply,          // the service answered with an error: code (the HTTP status)
  ServiceNotConfigured,  // no address to ask
  QueryError,            // the query broke off
  FileError,             // a file could not be read or written
  DiskFull,              // detail: the folder whose disk is full; needed: bytes still needed there
  InvalidPackage,
  UnpackFailed,
  TorrentDownload,
  HttpDownload,
  InfoUnavailable,  // the integrity information or check lists could not be had
  CheckFailed,
  InstallFailed,
  SaveFailed,  // detail: the file
};

struct UpdateFailure {
  FailureCategory category = FailureCategory::None;
  std::int32_t code = 0;
  qx::String detail{};
  std::uint64_t needed = 0;

  bool Failed() const { return category != FailureCategory::None; }
};

struct UpdateEvent {
  UpdateEventKind kind = UpdateEventKind::RunCreated;
  qx::String name{};
  qx::String from{};
  qx::String to{};
  std::uint64_t bytes = 0;
  std::int32_t percent = 0;
  std::int32_t code = 0;
  std::uint32_t milliseconds = 0;
  bool flag = false;
  FetchSource source = FetchSource::None;
  UpdateFailure failure{};
  std::optional<ProgressMeter> meter{};
  qx::ptp::SessionStatus session{};
  std::vector<StatisticsDownloadItem> downloads{};
};
