// The order of an update run's steps: which step follows each step for each way it
// can end, and that what a step hands on is what the step after it takes.
#include "Activities/UpdateStep.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "Actions/Integrity/OriginalsFetch.h"
#include "Actions/Run/PageState.h"
#include "Activities/UpdateRun.h"
#include "Support/RecordingStatistics.h"

namespace {

using Id = UpdateStepId;
using Outcome = StepOutcome;

struct Case {
  Id step;
  Outcome outcome;
  Id next;
};

// Every way each step can end.
constexpr std::array kOrder = std::to_array<Case>({
    {Id::Prepare, Outcome::Done, Id::PartStart},
    {Id::PartStart, Outcome::Done, Id::PartQuery},
    {Id::PartStart, Outcome::UpdatersForced, Id::Install},
    {Id::PartQuery, Outcome::Done, Id::Fetch},
    {Id::PartQuery, Outcome::IntegrityFirst, Id::IntegrityInfo},
    // A part's check, before its query.
    {Id::IntegrityInfo, Outcome::Done, Id::IntegrityLists},
    {Id::IntegrityInfo, Outcome::IntegrityPutOff, Id::PartQuery},
    {Id::IntegrityLists, Outcome::Done, Id::IntegrityCompare},
    {Id::IntegrityLists, Outcome::IntegrityPutOff, Id::PartQuery},
    {Id::IntegrityCompare, Outcome::Done, Id::IntegrityFetch},
    {Id::IntegrityCompare, Outcome::RepairGivenUp, Id::IntegrityFinish},
    {Id::IntegrityFetch, Outcome::Done, Id::IntegrityFinish},
    {Id::IntegrityFetch, Outcome::RepairGivenUp, Id::IntegrityFinish},
    {Id::IntegrityFinish, Outcome::Done, Id::PartQuery},
    {Id::PartQuery, Outcome::UpToDate, Id::PartFinish},
    {Id::PartQuery, Outcome::NothingToFetch, Id::Unpack},
    {Id::Fetch, Outcome::Done, Id::Unpack},
    {Id::Unpack, Outcome::Done, Id::Install},
    {Id::Install, Outcome::Done, Id::PartFinish},
    {Id::PartFinish, Outcome::Done, Id::PartStart},
    {Id::PartFinish, Outcome::AllPartsLatest, Id::ClearOldFiles},
    {Id::PartFinish, Outcome::LauncherRestarts, Id::End},
    {Id::ClearOldFiles, Outcome::Done, Id::Complete},
    {Id::Complete, Outcome::Done, Id::End},
});

TEST(UpdateStepOrderTest, EachOutcomeOfEachStepNamesTheStepThatFollows) {
  for (const Case& c : kOrder) {
    EXPECT_EQ(NextStep(c.step, c.outcome), c.next) << static_cast<int>(c.step) << " " << static_cast<int>(c.outcome);
  }
  // Nothing follows the end, and an idle run stays idle.
  EXPECT_EQ(NextStep(Id::End, Outcome::Done), Id::End);
  EXPECT_EQ(NextStep(Id::Idle, Outcome::Done), Id::Idle);
}

// What a step takes, made up for a test.
template <UpdateStepId Step>
StepInputOf<Step> SomeInput() {
  using Input = StepInputOf<Step>;
  if constexpr (std::is_same_v<Input, WorkFolders>) {
    return WorkFolders{std::make_shared<const qx::PatchInfo>(), {}};
  } else if constexpr (std::is_same_v<Input, InstalledPart>) {
    return InstalledPart{std::make_shared<const qx::PatchInfo>(), false};
  } else {
    return Input{};
  }
}

// Each case's step, ended that way with what it hands on, names the step that
// follows, and that step is made from it.
template <UpdateStepId Step, StepOutcome Outcome>
void ExpectHandedOn(UpdateRun& run, UpdateStepId expected) {
  constexpr UpdateStepId next = NextStep(Step, Outcome);
  StepTurn turn = EndedFrom<Step, Outcome>(SomeInput<next>());
  ASSERT_TRUE(std::holds_alternative<StepEnded>(turn));
  UpdateHandOff handOff = std::move(std::get<StepEnded>(turn).next);
  EXPECT_EQ(handOff.Next(), expected);
  const std::unique_ptr<UpdateStep> made = std::move(handOff).Make(run);
  if (next == Id::End) {
    EXPECT_EQ(made, nullptr);
    return;
  }
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Id(), expected);
}

TEST(UpdateStepOrderTest, EachStepIsMadeFromWhatTheStepBeforeItHandsOn) {
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  SilentControl control;
  UpdateRun run(statistics, page, control, L"");
  // The table's cases, each with its step and outcome known to the compiler.
  const auto each = [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    (
        [&] {
          constexpr Case c = kOrder[Index];
          SCOPED_TRACE(Index);
          ExpectHandedOn<c.step, c.outcome>(run, c.next);
        }(),
        ...);
  };
  each(std::make_index_sequence<kOrder.size()>());
}

// Whether the step, ended that way, can hand on the value: what the step that
// follows does not take does not compile.
template <UpdateStepId Step, StepOutcome Outcome, class Given>
constexpr bool kHandsOn = requires(Given given) { EndedFrom<Step, Outcome>(std::move(given)); };

TEST(UpdateStepOrderTest, AStepCannotHandOnWhatTheNextOneDoesNotTake) {
  static_assert(kHandsOn<Id::Unpack, Outcome::Done, WorkFolders>);
  static_assert(!kHandsOn<Id::Unpack, Outcome::Done, UpdateAnswer>);
  static_assert(kHandsOn<Id::Install, Outcome::Done, InstalledPart>);
  static_assert(!kHandsOn<Id::Install, Outcome::Done, WorkFolders>);
  static_assert(!kHandsOn<Id::PartFinish, Outcome::Done, std::monostate>);
  static_assert(kHandsOn<Id::PartFinish, Outcome::AllPartsLatest, std::monostate>);
  static_assert(!kHandsOn<Id::IntegrityCompare, Outcome::RepairGivenUp, DamagedFiles>);
  SUCCEED();
}

}  // namespace
