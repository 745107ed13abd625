#include "Activities/UpdateStep.h"

#include <algorithm>
#include <utility>

#include "Platform/Time.h"

namespace {

// The written-out order of the steps.
UpdateStepId FollowingStep(UpdateStepId step) {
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
      return UpdateStepId::IntegrityPlace;
    case UpdateStepId::IntegrityPlace:
      return UpdateStepId::IntegrityFinish;
    // A part's check comes before its query.
    case UpdateStepId::IntegrityFinish:
      return UpdateStepId::PartQuery;
    case UpdateStepId::PartQuery:
      return UpdateStepId::TorrentFiles;
    case UpdateStepId::TorrentFiles:
      return UpdateStepId::TorrentDownload;
    // Whatever did not come by BitTorrent comes over HTTP.
    case UpdateStepId::TorrentDownload:
      return UpdateStepId::HttpDownload;
    case UpdateStepId::HttpDownload:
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

}  // namespace

UpdateStepId NextStep(UpdateStepId step, StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Done:
      return FollowingStep(step);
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
    case StepOutcome::HttpOnly:
      return UpdateStepId::HttpDownload;
    case StepOutcome::AllPartsLatest:
      return UpdateStepId::ClearOldFiles;
    case StepOutcome::LauncherRestarts:
      return UpdateStepId::End;
  }
  return UpdateStepId::End;
}

StepTurn WaitForNews(std::optional<std::chrono::steady_clock::time_point> due) { return StepGoing{due}; }

StepTurn PollAfter(std::chrono::milliseconds interval) {
  return StepGoing{std::chrono::steady_clock::now() + interval};
}

StepTurn Ended(UpdateHandOff output, StepOutcome outcome) { return StepEnded{outcome, std::move(output)}; }

StepTurn WaitForNewsOrProgress(std::optional<std::chrono::steady_clock::time_point> due) {
  // The progress is shown once the tick count has passed into another second.
  constexpr std::uint32_t kSecond = 1000;
  const auto now = std::chrono::steady_clock::now();
  const auto progress = now + std::chrono::milliseconds(kSecond - qx::platform::GetTickCount() % kSecond + 1);
  return StepGoing{due ? std::min(*due, progress) : progress};
}
