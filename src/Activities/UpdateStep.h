#pragma once
// One step of an update run. A step is made with what the step before it handed
// on (MakeUpdateStep), begun once, and then given turns until it ends: with an
// outcome and what it hands to the next step, or with the one failure that ends
// the run (reported by the run when the step fails). NextStep, from the step and its outcome,
// is the one place where the step that follows is chosen.
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "Actions/Run/UpdateError.h"
#include "Activities/UpdateHandOff.h"
#include "Base/qxString.h"

enum class UpdateStepId {
  // The stages.
  Prepare,
  ClearOldFiles,
  Complete,
  // The steps of each part.
  PartStart,
  PartQuery,
  // The integrity check of a part, before its query: the information, the check
  // lists, the comparison, the originals' fetch (their sources and BitTorrent),
  // their placing (with the rest over HTTP), and its end.
  IntegrityInfo,
  IntegrityLists,
  IntegrityCompare,
  IntegrityFetch,
  IntegrityPlace,
  IntegrityFinish,
  TorrentFiles,
  TorrentDownload,
  HttpDownload,
  Unpack,
  Install,
  PartFinish,
  // No step: the run waits until it is stopped, or it is over.
  Idle,
  End,
};

// How a step ended; with the step, it names the step that follows.
enum class StepOutcome {
  Done,             // the usual order
  UpdatersForced,   // the system part's updaters are forced: their install comes next
  IntegrityFirst,   // a part's files are checked before anything else
  RepairGivenUp,    // the check gives its repair up: its end resets the part's version
  IntegrityPutOff,  // a part not up to date yet has no check list: its check waits, its query comes next
  UpToDate,         // the part needs nothing: its end comes next
  NothingToFetch,   // every volume is there, or unpacked already: the unpack comes next
  HttpOnly,         // the transport is HTTP alone: the HTTP download comes next
  AllPartsLatest,   // every part is up to date: the old update files are cleared
  LauncherRestarts, // the launcher restarts with its own update: the run is over
};

// A failure of the run that has been reported: only UpdateRun::Fail makes one, so
// a step that ends with a failure has had it reported, once.
class StepFailure {
 public:
  const UpdateError& Error() const { return pvt_error; }

 private:
  friend struct UpdateRun;
  explicit StepFailure(UpdateError error) : pvt_error(std::move(error)) {}

  UpdateError pvt_error;
};

// The step goes on: its next turn comes when what it drives wakes the run (an
// action's news, a transfer's end) or the run is stopped, and at the latest at the
// due time; without one, only then.
struct StepGoing {
  std::optional<std::chrono::steady_clock::time_point> due;
};
struct StepEnded {
  StepOutcome outcome = StepOutcome::Done;
  UpdateHandOff output;
};
using StepTurn = std::variant<StepGoing, StepEnded, StepFailure>;

// The next turn when the driven work wakes the run, at the latest at the due time
// (none: only when woken).
StepTurn WaitForNews(std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
// The next turn after the interval, for what is only seen by looking again.
StepTurn PollAfter(std::chrono::milliseconds interval);
// The next turn when the driven action wakes the run, at the latest when the
// progress shown once a second is due again, or sooner when the driven work is
// due of its own.
StepTurn WaitForNewsOrProgress(std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
StepTurn Ended(UpdateHandOff output, StepOutcome outcome = StepOutcome::Done);

class UpdateStep {
 public:
  explicit UpdateStep(UpdateStepId id) : pvt_id(id) {}
  virtual ~UpdateStep() = default;
  UpdateStep(const UpdateStep&) = delete;
  UpdateStep& operator=(const UpdateStep&) = delete;

  // Once, right before the first turn; a failure ends the run before it.
  virtual std::optional<StepFailure> Begin() { return std::nullopt; }
  virtual StepTurn Run() = 0;
  UpdateStepId Id() const { return pvt_id; }

 private:
  const UpdateStepId pvt_id;
};

// The step that follows a step ended with the outcome.
UpdateStepId NextStep(UpdateStepId step, StepOutcome outcome);
