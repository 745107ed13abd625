#pragma once
// What ended an update run: the one failure value. The step or the action that
// fails makes it; the run reports it once (UpdateRun::Fail), and the page's words,
// the log line, the statistics and the process's exit status all come from it.
#include <cstdint>

#include "Base/qxString.h"

// Where the run failed: the step, or the query's kind of failure.
enum class UpdateErrorCategory : std::uint8_t {
  Prepare,
  PartStart,
  Integrity,
  // The update query failed; the run stops with a box.
  Query,
  // The update query failed for now: shown in the status line only, and asked again
  // when the retry timer ends.
  QueryRetry,
  Fetch,
  Unpack,
  Install,
  PartEnd,
  ClearOldFiles,
  Complete,
  // Something thrown reached the run's driver.
  Unexpected,
};

// What went wrong.
enum class UpdateErrorCode : std::uint8_t {
  Failed,           // the step's action failed; it has logged why
  NotSaved,         // a settings file could not be written (detail: the file)
  DiskFull,         // a disk ran full (detail: a path on it; needed: the bytes still needed there)
  NotEnoughSpace,   // the disk has less room than the update needs, found before anything is written
  LocalFile,        // a file of the launcher's own could not be read or written
  Refused,          // a source refused what it was asked for, and nothing may take over
  Unusable,         // a package cannot be unpacked
  NothingBrought,   // a part not up to date yet brought nothing (detail: the log line)
  AnswerRepeated,   // the next query was answered with an update in this run already (detail: the log line)
  ClientMissing,    // the game's client is not there
  AnswerUnusable,   // the update answer cannot be used
  QueryRejected,    // the service answered the query with 400
  ServiceUnavailable,  // the service answered with 503
  ServiceError,     // the service answered with another error
  NoService,        // no address of the update service to ask
  QueryBroke,       // the query broke off
  NoTorrentFiles,   // the volumes' torrent files could not be had
  TorrentFailed,    // a download by BitTorrent failed
  HttpFailed,       // a download over HTTP failed
  InfoUnavailable,  // the integrity information or the check lists could not be had
  CheckFailed,      // the files could not be checked
  StagedRefused,    // a file the launcher's update staged is not what its check list names (detail: the file)
};

struct UpdateError {
  UpdateErrorCategory category = UpdateErrorCategory::Unexpected;
  UpdateErrorCode code = UpdateErrorCode::Failed;
  // The file, the folder or the message the code names.
  qx::String detail{};
  // The bytes still needed on the full disk.
  std::uint64_t needed = 0;
  // The part the failure is about; empty for the update as a whole.
  qx::String part{};
  // What was thrown, for an Unexpected failure.
  qx::String what{};

  bool operator==(const UpdateError&) const = default;
};
