/*
 * Checks that merging two sets of download counts adds them up per source and name, and that
 * speeds come out as whole KiB per second.
 */
#include "Stats/StatisticsEventMaps.h"

#include <gtest/gtest.h>

namespace {

TEST(StatisticsEventMapsTest, MergingAddsEveryCountAndMakesWhatIsMissing) {
  StatisticsEventMaps into;
  into.seconds = 3;
  into.hash_failures = 1;
  into.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"a", 10);
  StatisticsEventMaps other;
  other.seconds = 2;
  other.hash_failures = 5;
  other.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"a", 1);
  other.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"b", 2);
  other.AddBytesUnnamed(StatisticsEventMaps::SOURCE_P2P, 7);
  // Under the name a, 10 and 1 add up to 11; b is missing on the left and is created with 2, so
  // the CDN class sums to 13.
  into.Merge(other);
  into.Merge(StatisticsEventMaps());
  EXPECT_EQ(into.seconds, 5u);
  EXPECT_EQ(into.hash_failures, 6u);
  EXPECT_EQ(into.clean_bytes.GetClasses().at(StatisticsEventMaps::SOURCE_CDN).at(L"a"), 11u);
  EXPECT_EQ(into.clean_bytes.Sum(StatisticsEventMaps::SOURCE_CDN), 13u);
  EXPECT_EQ(into.bytes.GetClasses().at(StatisticsEventMaps::SOURCE_P2P).at(L""), 7u);
  EXPECT_EQ(into.bytes.Sum(StatisticsEventMaps::SOURCE_STATIC_SEEDS), 0u);
  EXPECT_EQ(into.clean_bytes.GetClasses().count(StatisticsEventMaps::SOURCE_STATIC_SEEDS), 0u);
}

// Bytes are divided by seconds and by 1024 and the fraction is cut off: 10000 bytes in 3 s are
// 3.26 KiB/s, hence 3. The last row expects 2 to the power 54, one more than integer division
// would give, because floating-point arithmetic rounds the largest 64-bit count up to 2 to the
// power 64.
TEST(StatisticsEventMapsTest, SpeedsInWholeKibPerSecond) {
  const struct {
    std::uint64_t seconds, clean, all;
    std::int64_t cleanSpeed, speed;
  } cases[] = {
      {0, 4096, 4096, 0, 0},  // no time counted: no speed, not a division by zero
      {1, 1023, 1024, 0, 1},
      {2, 4096, 6144, 2, 3},
      {3, 0, 10000, 0, 3},
      {1, 0xFFFFFFFFFFFFFFFFull, 0, 18014398509481984, 0},
  };
  for (const auto& c : cases) {
    StatisticsEventMaps maps;
    maps.seconds = c.seconds;
    maps.AddCleanBytesUnnamed(StatisticsEventMaps::SOURCE_STATIC_SEEDS, c.clean);
    maps.AddBytesUnnamed(StatisticsEventMaps::SOURCE_STATIC_SEEDS, c.all);
    const auto speeds = maps.ComputeSpeeds(StatisticsEventMaps::SOURCE_STATIC_SEEDS);
    EXPECT_EQ(speeds.clean, c.cleanSpeed) << c.seconds << " " << c.clean;
    EXPECT_EQ(speeds.average, c.speed) << c.seconds << " " << c.all;
    EXPECT_EQ(maps.ComputeSpeeds(StatisticsEventMaps::SOURCE_CDN).average, 0);
  }
}

}  // namespace
