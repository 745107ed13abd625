/*
 * Tests a stop watch, a counter shared by threads, and two kinds of flags. The watch reads its
 * time from a tick source installed by the fixture, so time passes only when a test changes the
 * ticks and no test has to sleep.
 */
#include "Base/qxSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Time.h"

namespace {

using namespace qx::utils;

class StopWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::platform::SetTickSourceForTesting([this] { return ticks.load(); });
  }
  // The installed source refers to this fixture, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override { qx::platform::SetTickSourceForTesting(nullptr); }
  std::atomic<std::uint64_t> ticks{1000};
};

TEST_F(StopWatchTest, MeasuresWholeSeconds) {
  StopWatch watch;
  EXPECT_EQ(watch.GetSeconds(), 0u);
  watch.Start();
  ticks += 1999;
  // Seconds are cut, not rounded: 1999 ticks give 1, and one more gives 2.
  EXPECT_EQ(watch.GetSeconds(), 1u);
  ticks += 1;
  watch.Stop();
  EXPECT_EQ(watch.GetSeconds(), 2u);
  ticks += 5000;
  EXPECT_EQ(watch.GetSeconds(), 2u);
  watch.Stop();  // a second Stop loses the measured time
  EXPECT_EQ(watch.GetSeconds(), 0u);
}

TEST_F(StopWatchTest, TickCountWrap) {
  EXPECT_EQ(StopWatch::TickDifference(0xFFFFFF00u, 0x100u), 0x1FFu);
  EXPECT_EQ(StopWatch::TickDifference(5u, 5u), 0u);
  ticks = 0xFFFFFF00u;
  StopWatch watch;
  watch.Start();
  ticks = 0x1'0000'0100ull;  // the 32-bit tick count wrapped
  ticks = 0x1'0000'0000ull + 2000;
  // 256 ticks up to the wrap and 2000 after it make two whole seconds, although the 32-bit count
  // is now smaller than at the start.
  EXPECT_EQ(watch.GetSeconds(), 2u);
}

TEST(LockedCounterTest, SixtyFourBitsAndThreads) {
  LockedCounter counter(0xFFFFFFFF);
  counter.Add(1);
  // The carry goes into the upper half, where a 32-bit counter would have returned to 0.
  EXPECT_EQ(counter.Get(), 0x100000000ll);
  counter.Add(-0x100000000ll);
  EXPECT_EQ(counter.Value(), 0);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.Add(3);
    });
  for (auto& t : threads) t.join();
  // The counter was back at 0, so 4 threads with 10000 additions of 3 make 120000. A lost addition
  // would leave less.
  EXPECT_EQ(counter.Get(), 120000);

  LockedCounter copy;
  copy = counter;
  EXPECT_EQ(copy.Get(), 120000);
}

TEST(FlagsTest, ExchangeReportsThePreviousValueAndModifyClearsFirst) {
  AtomicFlag flag;
  EXPECT_EQ(flag.Exchange(1), 0);
  EXPECT_EQ(flag.Exchange(1), 1);
  EXPECT_EQ(flag.Get(), 1);

  BitFlags bits(0x0F);
  // The first argument is set and the second cleared. Bit 0x100 is in both and ends up set,
  // because clearing comes first.
  EXPECT_EQ(bits.Modify(0x100, 0x100).Get(), 0x10Fu);
  EXPECT_EQ(bits.Modify(0, 0x3).Get(), 0x10Cu);
  EXPECT_EQ(bits.Assign(0x4000).Get(), 0x4000u);
}

}  // namespace
