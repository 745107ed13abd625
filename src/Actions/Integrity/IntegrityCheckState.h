#pragma once
// What the steps of one integrity check share: the listed files and their check
// lists, the byte counters and the progress meter, the fetch settings, the
// owner's stop flag, and the one failure a check ends with (for its owner to report).
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "Actions/Fetch/FetchChain.h"
#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Run/StepResult.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Torrent/ProgressMeter.h"

// At most this many requests or torrents of a check run at once.
inline constexpr std::size_t kIntegrityMaxPending = 60;
// Of the requests for torrent files and the looks at the files, this many are on
// the wire at once, as the update's torrent files are: a distant service answers
// a few at a time as fast as one.
inline constexpr std::size_t kIntegrityParallelRequests = 4;

class IntegrityCheckState {
 public:
  // The owner's stop value: 1 means the owner is stopping.
  using CancelFlag = qx::utils::AtomicFlag;

  IntegrityCheckState(const qx::String& partName, const CancelFlag* stopFlag, const UpdateContext& runContext);

  // Empties the files, counters and progress of a check; its failure stays for the owner.
  void Reset();
  void ForgetFailure() { pvt_failure.reset(); }

  // Records why the check failed and returns Failed, for the step to hand on.
  // While the information or the check lists are fetched for a quiet check, the
  // failure stays unrecorded.
  StepResult Fail(UpdateErrorCode code);
  // The disk of the downloads has no room: which disk and how many bytes the
  // repair still needs there.
  StepResult FailDiskFull(std::uint64_t stillToFetch);
  // The preferences could not be saved: the check ends as cancelled.
  StepResult FailSaving(const qx::Exception& error);
  // Whether a failure was recorded: the action then ends as failed, with it.
  bool HasFailed() const { return pvt_failure.has_value(); }
  UpdateError Failure() const { return pvt_failure.value_or(UpdateError{.category = UpdateErrorCategory::Integrity}); }

  // Set by the owner: whether the running step fetches the information or the lists.
  void SetInfoPhase(bool infoPhase) { pvt_infoPhase = infoPhase; }
  void ClearQuietErrors() { pvt_reportInfoErrors = false; }
  // The log level of a failure while fetching the information or the lists.
  std::int32_t InfoFailureLevel() const { return pvt_reportInfoErrors ? 2 : 1; }

  // Whether the file's content has its listed checksum.
  static bool HasListedChecksum(const qx::String& path, const IntegrityFile& file, std::uint32_t* found = nullptr);
  // A file put in place: counted as valid when asked, and reported to the statistics.
  void MarkRepaired(std::uint32_t size, bool countValid);
  // The bytes of the files not yet valid, less those already done.
  std::uint64_t StillToFetch(std::uint64_t doneBytes) const;

  const qx::String part;
  const CancelFlag* const cancelFlag;
  // The run's folders, service addresses and fetch settings.
  const UpdateContext context;
  // Where the diff library lies; empty for the program's own folder.
  const qx::String diffFolder;

  std::map<std::int32_t, std::unique_ptr<IntegrityFile>> files;
  std::list<qx::String> patchInfoUrls;
  std::list<IntegrityReport> reports;
  qx::utils::LockedCounter totalBytes;
  qx::utils::LockedCounter validBytes;
  ProgressMeter progress;
  bool privatePtp = false;
  // The fetch chain with the transport and the rest, taken when finding sources begins.
  FetchChain chain;
  bool checkListReceived = false;
  // A step gave the repair up: the check ends by resetting the part's version.
  bool resetVersion = false;

 private:
  StepResult pvt_Fail(UpdateError failure);

  bool pvt_reportInfoErrors = true;
  bool pvt_infoPhase = false;
  std::optional<UpdateError> pvt_failure;
};

namespace integrity {

// "%s: %s" of the exception's name and detail.
void LogAlertException(std::int32_t level, const qx::Exception& error);
// The two lines of a failed request: what failed, then "FAIL".
void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert);

}  // namespace integrity
