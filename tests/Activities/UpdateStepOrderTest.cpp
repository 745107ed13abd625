#include "Activities/UpdateStepFactory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Activities/UpdateRun.h"
#include "Support/RecordingStatistics.h"

namespace {

using Id = UpdateStepId;

// Each step and the one that follows it when it chose no other.
const std::vector<std::pair<Id, Id>> kUsualOrder = {
    {Id::Prepare, Id::PartStart},
    {Id::PartStart, Id::PartQuery},
    {Id::PartIntegrity, Id::PartQuery},
    {Id::PartQuery, Id::TorrentFiles},
    {Id::TorrentFiles, Id::TorrentDownload},
    {Id::TorrentDownload, Id::HttpDownload},
    {Id::HttpDownload, Id::Unpack},
    {Id::Unpack, Id::Install},
    {Id::Install, Id::PartFinish},
    {Id::PartFinish, Id::PartStart},
    {Id::ClearOldFiles, Id::Complete},
    {Id::Complete, Id::End},
    {Id::Idle, Id::Idle},
    {Id::End, Id::End},
};

TEST(UpdateStepOrderTest, EachStepIsFollowedByItsUsualSuccessor) {
  for (const auto& [step, following] : kUsualOrder) {
    EXPECT_EQ(FollowingStep(step), following) << static_cast<int>(step);
  }
}

TEST(UpdateStepOrderTest, EachIdMakesItsOwnStepAndIdleAndEndMakeNone) {
  qx::test::RecordingStatistics statistics;
  UpdateRun run(statistics, L"");
  for (const auto& [step, following] : kUsualOrder) {
    const std::unique_ptr<UpdateStep> made = MakeUpdateStep(step, run);
    if (step == Id::Idle || step == Id::End) {
      EXPECT_EQ(made, nullptr) << static_cast<int>(step);
      continue;
    }
    ASSERT_NE(made, nullptr) << static_cast<int>(step);
    EXPECT_EQ(made->Id(), step);
    // A step that has not run yet names its usual successor.
    EXPECT_EQ(made->Next(), following) << static_cast<int>(step);
  }
}

}  // namespace
