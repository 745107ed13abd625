#pragma once
// What the stages of an integrity check tell, besides their own log lines: a
// failure and the full disk, the preferences that could not be saved, a stage's
// opening status, a file put in place, and the log lines of a failed request. The
// player hears of it through the run's events, which its presenter words.
#include <cstdint>

#include "Actions/Run/FetchStage.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateEvent.h"
#include "Base/qxAlert.h"

// At most this many requests or torrents of a check are pending at once: prepared
// (the log names them) and not yet answered.
inline constexpr std::size_t kIntegrityMaxPending = 60;
// Of the requests for torrent files and the looks at the files, this many are on
// the wire at once, as the update's torrent files are: a distant service answers
// a few at a time as fast as one.
inline constexpr std::size_t kIntegrityParallelRequests = 4;

namespace integrity {

// The check failed: the player is told why (the failed state and the box).
void TellFailure(const UpdateContext& context, FailureCategory category);
// The disk of the downloads has no room: the player is told which disk and how many
// bytes the repair still needs there, and the log which disk.
void TellDiskFull(const UpdateContext& context, std::uint64_t stillToFetch);
// The preferences could not be saved: the player is told which file; the check ends as cancelled.
void TellSaveFailure(const UpdateContext& context, const qx::Exception& error);
// A stage's opening status: IntegrityInfoShown, IntegrityCheckShown, or
// IntegrityFetchStarted from the source.
void PostStartStatus(const UpdateContext& context, UpdateEventKind kind, FetchSource source = FetchSource::None);
// A file put in place, for the statistics.
void TellRepaired(const UpdateContext& context, std::uint32_t size);

// "%s: %s" of the exception's name and detail.
void LogAlertException(std::int32_t level, const qx::Exception& error);
// The two lines of a failed request: what failed, then "FAIL".
void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert);

}  // namespace integrity
