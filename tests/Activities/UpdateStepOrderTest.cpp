// The order of an update run's steps: which step follows each step for each way it
// can end, and that what a step hands on is what the step after it takes.
#include "Activities/UpdateStepFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include "Actions/Integrity/OriginalsFetch.h"
#include "Actions/Run/PageState.h"
#include "Activities/UpdateRun.h"
#include "Support/RecordingStatistics.h"

namespace {

using Id = UpdateStepId;
using Outcome = StepOutcome;

// What a step hands on when it ends that way.
enum class Given { Nothing, Answer, WorkFolders, InstalledPart, Lists, Listed, Damaged, Fetching, RepairEnd };

struct Case {
  Id step;
  Outcome outcome;
  Id next;
  Given given;
};

// Every way each step can end.
const std::vector<Case> kCases = {
    {Id::Prepare, Outcome::Done, Id::PartStart, Given::Answer},
    {Id::PartStart, Outcome::Done, Id::PartQuery, Given::Answer},
    {Id::PartStart, Outcome::UpdatersForced, Id::Install, Given::WorkFolders},
    {Id::PartQuery, Outcome::Done, Id::TorrentFiles, Given::Answer},
    {Id::PartQuery, Outcome::IntegrityFirst, Id::IntegrityInfo, Given::Answer},
    // A part's check, before its query.
    {Id::IntegrityInfo, Outcome::Done, Id::IntegrityLists, Given::Lists},
    {Id::IntegrityInfo, Outcome::IntegrityPutOff, Id::PartQuery, Given::Answer},
    {Id::IntegrityLists, Outcome::Done, Id::IntegrityCompare, Given::Listed},
    {Id::IntegrityLists, Outcome::IntegrityPutOff, Id::PartQuery, Given::Answer},
    {Id::IntegrityCompare, Outcome::Done, Id::IntegrityFetch, Given::Damaged},
    {Id::IntegrityCompare, Outcome::RepairGivenUp, Id::IntegrityFinish, Given::RepairEnd},
    {Id::IntegrityFetch, Outcome::Done, Id::IntegrityPlace, Given::Fetching},
    {Id::IntegrityFetch, Outcome::RepairGivenUp, Id::IntegrityFinish, Given::RepairEnd},
    {Id::IntegrityPlace, Outcome::Done, Id::IntegrityFinish, Given::RepairEnd},
    {Id::IntegrityPlace, Outcome::RepairGivenUp, Id::IntegrityFinish, Given::RepairEnd},
    {Id::IntegrityFinish, Outcome::Done, Id::PartQuery, Given::Answer},
    {Id::PartQuery, Outcome::UpToDate, Id::PartFinish, Given::InstalledPart},
    {Id::PartQuery, Outcome::NothingToFetch, Id::Unpack, Given::Answer},
    {Id::PartQuery, Outcome::HttpOnly, Id::HttpDownload, Given::Answer},
    {Id::TorrentFiles, Outcome::Done, Id::TorrentDownload, Given::Answer},
    // Whatever did not come by BitTorrent comes over HTTP.
    {Id::TorrentDownload, Outcome::Done, Id::HttpDownload, Given::Answer},
    {Id::HttpDownload, Outcome::Done, Id::Unpack, Given::Answer},
    {Id::Unpack, Outcome::Done, Id::Install, Given::WorkFolders},
    {Id::Install, Outcome::Done, Id::PartFinish, Given::InstalledPart},
    {Id::PartFinish, Outcome::Done, Id::PartStart, Given::Answer},
    {Id::PartFinish, Outcome::AllPartsLatest, Id::ClearOldFiles, Given::Nothing},
    {Id::PartFinish, Outcome::LauncherRestarts, Id::End, Given::Nothing},
    {Id::ClearOldFiles, Outcome::Done, Id::Complete, Given::Nothing},
    {Id::Complete, Outcome::Done, Id::End, Given::Nothing},
};

UpdateHandOff Made(Given given) {
  switch (given) {
    case Given::Nothing:
      return {};
    case Given::Answer:
      return UpdateAnswer{};
    case Given::WorkFolders:
      return WorkFolders{std::make_shared<const qx::PatchInfo>(), {}};
    case Given::InstalledPart:
      return InstalledPart{std::make_shared<const qx::PatchInfo>(), false};
    case Given::Lists:
      return IntegrityLists{};
    case Given::Listed:
      return ListedFiles{};
    case Given::Damaged:
      return DamagedFiles{};
    case Given::Fetching:
      return FetchingOriginals(UpdateAnswer{}, L"client", nullptr);
    case Given::RepairEnd:
      return RepairEnd{};
  }
  return {};
}

TEST(UpdateStepOrderTest, EachOutcomeOfEachStepNamesTheStepThatFollows) {
  for (const Case& c : kCases) {
    EXPECT_EQ(NextStep(c.step, c.outcome), c.next) << static_cast<int>(c.step) << " " << static_cast<int>(c.outcome);
  }
  // Nothing follows the end, and an idle run stays idle.
  EXPECT_EQ(NextStep(Id::End, Outcome::Done), Id::End);
  EXPECT_EQ(NextStep(Id::Idle, Outcome::Done), Id::Idle);
}

TEST(UpdateStepOrderTest, EachStepTakesWhatTheStepBeforeItHandsOn) {
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  UpdateRun run(statistics, page, L"");
  for (const Case& c : kCases) {
    std::unique_ptr<UpdateStep> made;
    ASSERT_NO_THROW(made = MakeUpdateStep(c.next, run, Made(c.given)))
        << static_cast<int>(c.step) << " " << static_cast<int>(c.outcome);
    if (c.next == Id::End) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr) << static_cast<int>(c.next);
    EXPECT_EQ(made->Id(), c.next);
  }
}

TEST(UpdateStepOrderTest, AStepGivenWhatItDoesNotTakeIsRefused) {
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  UpdateRun run(statistics, page, L"");
  EXPECT_THROW(MakeUpdateStep(Id::Install, run, UpdateAnswer{}), std::bad_variant_access);
  EXPECT_THROW(MakeUpdateStep(Id::Unpack, run, Made(Given::WorkFolders)), std::bad_variant_access);
  EXPECT_THROW(MakeUpdateStep(Id::PartFinish, run, {}), std::bad_variant_access);
  EXPECT_EQ(MakeUpdateStep(Id::Idle, run), nullptr);
}

}  // namespace
