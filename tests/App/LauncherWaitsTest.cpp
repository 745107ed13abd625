#include "App/LauncherWaits.h"

#include <gtest/gtest.h>

namespace {

using qx::app::LauncherWaits;
using qx::app::MakeLauncherWaits;

// Without the variable every wait is the launcher's own; with it each is shorter
// and none vanishes: a pause of nothing would retry at once, and a low-speed or
// stall time of nothing would be no such rule at all.
TEST(LauncherWaitsTest, OnlyTheTestSettingShortensTheWaitsAndNoneVanishes) {
  const LauncherWaits own = MakeLauncherWaits(false);
  EXPECT_EQ(own.finalShutdownSeconds, 10);
  EXPECT_EQ(own.fetch.retryDelay, FetchPacing().retryDelay);
  EXPECT_EQ(own.fetch.torrentStallSeconds, FetchPacing().torrentStallSeconds);
  EXPECT_EQ(own.fetch.transfer.low_speed_time, FetchPacing().transfer.low_speed_time);
  EXPECT_EQ(own.fetch.transfer.deadline, FetchPacing().transfer.deadline);

  const LauncherWaits brief = MakeLauncherWaits(true);
  EXPECT_GT(brief.finalShutdownSeconds, 0);
  EXPECT_LT(brief.finalShutdownSeconds, own.finalShutdownSeconds);
  EXPECT_GT(brief.fetch.retryDelay.count(), 0);
  EXPECT_LT(brief.fetch.retryDelay, own.fetch.retryDelay);
  EXPECT_GT(brief.fetch.torrentStallSeconds, 0u);
  EXPECT_LT(brief.fetch.torrentStallSeconds, own.fetch.torrentStallSeconds);
  EXPECT_GT(brief.fetch.transfer.low_speed_time, 0);
  EXPECT_LT(brief.fetch.transfer.low_speed_time, own.fetch.transfer.low_speed_time);
  // The deadlines of work that must finish are not waits: they stay.
  EXPECT_EQ(brief.fetch.transfer.deadline, own.fetch.transfer.deadline);
}

}  // namespace
