#pragma once
// What the stages of an integrity check tell, besides their own log lines: the
// failure a check ends with (the run reports it: the player hears of it through the
// run's presenter), a file put in place, and the log lines of a failed request.
#include <cstdint>

#include "Actions/Run/FetchStage.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxAlert.h"

// At most this many requests or torrents of a check are pending at once: prepared
// (the log names them) and not yet answered.
inline constexpr std::size_t kIntegrityMaxPending = 60;
// Of the requests for torrent files and the looks at the files, this many are on
// the wire at once, as the update's torrent files are: a distant service answers
// a few at a time as fast as one.
inline constexpr std::size_t kIntegrityParallelRequests = 4;

namespace integrity {

// The failure of the check of the part.
UpdateError CheckError(const qx::String& part, UpdateErrorCode code);
// The disk of the downloads has no room: which disk and how many bytes the repair
// still needs there; the log says which disk now.
UpdateError DiskFullError(const UpdateContext& context, const qx::String& part, std::uint64_t stillToFetch);
// The preferences could not be saved: which file; the check ends as cancelled.
UpdateError SaveError(const qx::String& part, const qx::Exception& error);
// A file put in place, for the statistics.
void TellRepaired(const UpdateContext& context, std::uint32_t size);

// "%s: %s" of the exception's name and detail.
void LogAlertException(std::int32_t level, const qx::Exception& error);
// The two lines of a failed request: what failed, then "FAIL".
void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert);

}  // namespace integrity
