/*
 * Checks how a headless UI loop orders its tasks, wakes and ends. Posted tasks queue until the
 * test's thread drives the loop with RunPending, RunUntil or Run; other threads may post or quit
 * meanwhile. Waits carry time limits, so a lost wake-up or quit shows as a failed expectation.
 */
#include "Platform/HeadlessWindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Support/QuitFromAnotherThread.h"

namespace {

using namespace std::chrono_literals;
using qx::platform::HeadlessUiLoop;
using qx::test::QuitComes;

TEST(UiLoopTest, TasksRunInTheOrderPostedAndTasksTheyPostRunAfter) {
  HeadlessUiLoop loop;
  std::vector<int> order;
  loop.Post([&] {
    order.push_back(1);
    loop.Post([&] { order.push_back(3); });
  });
  loop.Post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  // The drain also takes tasks queued while it runs: task 1 posts 3 behind the waiting 2, hence 1,
  // 2, 3.
  loop.RunPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(UiLoopTest, RunUntilWakesForPostsFromOtherThreadsAndGivesUpInTime) {
  HeadlessUiLoop loop;
  std::atomic<int> done{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) loop.Post([&] { ++done; });
  });
  EXPECT_TRUE(loop.RunUntil([&] { return done == 100; }, 10s));
  worker.join();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(UiLoopTest, RunEndsWhenQuit) {
  HeadlessUiLoop loop;
  int ran = 0;
  loop.Post([&] { ++ran; });
  loop.Post([&] { loop.Quit(); });
  std::promise<void> finished;
  std::thread watchdog([&loop, ended = finished.get_future()] {
    // Ends a run that the quit did not end, so that the test fails instead of hanging.
    if (ended.wait_for(10s) == std::future_status::timeout) loop.Quit();
  });
  const auto start = std::chrono::steady_clock::now();
  loop.Run();
  finished.set_value();
  watchdog.join();
  // The bound lies below the watchdog's 10 s, so a run that the watchdog had to end still fails
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(ran, 1);
}

// A quit that arrives before the loop waits must be remembered, or Run would sleep on.
TEST(UiLoopTest, RunEndsWhenAnotherThreadQuitsBeforeItWaits) {
  for (const QuitComes when : {QuitComes::BeforeRun, QuitComes::WhileATaskRuns}) {
    SCOPED_TRACE(qx::test::Describe(when));
    HeadlessUiLoop loop;
    EXPECT_TRUE(qx::test::RunEndsByAnotherThreadsQuit(loop, when)) << "the quit was lost";
  }
}

}  // namespace
