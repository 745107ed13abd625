#pragma once
// The steps of an update run and the ways each can end; NextStep, from the step and
// its outcome, is the one place where the step that follows is chosen.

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
  IntegrityFinish,
  // The volumes' fetch: their torrent files, BitTorrent, then HTTP.
  Fetch,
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
  AllPartsLatest,   // every part is up to date: the old update files are cleared
  LauncherRestarts, // the launcher restarts with its own update: the run is over
};

namespace step_order {

// The written-out order of the steps.
constexpr UpdateStepId FollowingStep(UpdateStepId step) {
  switch (step) {
    case UpdateStepId::Prepare:
      return UpdateStepId::PartStart;
    case UpdateStepId::PartStart:
      return UpdateStepId::PartQuery;
    case UpdateStepId::IntegrityInfo:
      return UpdateStepId::IntegrityLists;
    case UpdateStepId::IntegrityLists:
      return UpdateStepId::IntegrityCompare;
    case UpdateStepId::IntegrityCompare:
      return UpdateStepId::IntegrityFetch;
    case UpdateStepId::IntegrityFetch:
      return UpdateStepId::IntegrityFinish;
    // A part's check comes before its query.
    case UpdateStepId::IntegrityFinish:
      return UpdateStepId::PartQuery;
    case UpdateStepId::PartQuery:
      return UpdateStepId::Fetch;
    case UpdateStepId::Fetch:
      return UpdateStepId::Unpack;
    case UpdateStepId::Unpack:
      return UpdateStepId::Install;
    case UpdateStepId::Install:
      return UpdateStepId::PartFinish;
    case UpdateStepId::PartFinish:
      return UpdateStepId::PartStart;
    case UpdateStepId::ClearOldFiles:
      return UpdateStepId::Complete;
    case UpdateStepId::Complete:
    case UpdateStepId::End:
      return UpdateStepId::End;
    case UpdateStepId::Idle:
      return UpdateStepId::Idle;
  }
  return UpdateStepId::End;
}

}  // namespace step_order

// The step that follows a step ended with the outcome; known to the compiler, so
// that what a step hands on is checked against what the step after it takes.
constexpr UpdateStepId NextStep(UpdateStepId step, StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Done:
      return step_order::FollowingStep(step);
    case StepOutcome::UpdatersForced:
      return UpdateStepId::Install;
    case StepOutcome::IntegrityFirst:
      return UpdateStepId::IntegrityInfo;
    case StepOutcome::RepairGivenUp:
      return UpdateStepId::IntegrityFinish;
    case StepOutcome::IntegrityPutOff:
      return UpdateStepId::PartQuery;
    case StepOutcome::UpToDate:
      return UpdateStepId::PartFinish;
    case StepOutcome::NothingToFetch:
      return UpdateStepId::Unpack;
    case StepOutcome::AllPartsLatest:
      return UpdateStepId::ClearOldFiles;
    case StepOutcome::LauncherRestarts:
      return UpdateStepId::End;
  }
  return UpdateStepId::End;
}
