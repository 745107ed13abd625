#include "Platform/HeadlessWindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qx::platform::HeadlessUiLoop;

TEST(UiLoopTest, TasksRunInTheOrderPostedAndTasksTheyPostRunAfter) {
  HeadlessUiLoop loop;
  std::vector<int> order;
  loop.Post([&] {
    order.push_back(1);
    loop.Post([&] { order.push_back(3); });
  });
  loop.Post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(ran, 1);
}

// A quit from another thread that comes before the loop waits, with tasks queued:
// before Run starts, or while Run is busy with a task.
TEST(UiLoopTest, RunEndsWhenAnotherThreadQuitsBeforeItWaits) {
  enum class When { BeforeRun, WhileATaskRuns };
  for (const When when : {When::BeforeRun, When::WhileATaskRuns}) {
    SCOPED_TRACE(when == When::BeforeRun ? "before Run" : "while a task runs");
    HeadlessUiLoop loop;
    std::promise<void> quitting;
    std::shared_future<void> quit = quitting.get_future().share();
    std::thread quitter;
    if (when == When::BeforeRun) {
      for (int i = 0; i < 3; ++i) loop.Post([] {});
      quitter = std::thread([&] { loop.Quit(); });
      quitter.join();
    } else {
      loop.Post([&] {
        quitter = std::thread([&] {
          loop.Quit();
          quitting.set_value();
        });
        // Busy until the quit has come; bounded, so a lost quit fails below instead.
        quit.wait_for(10s);
        for (int i = 0; i < 3; ++i) loop.Post([] {});
      });
    }

    std::atomic<bool> forced{false};
    std::promise<void> finished;
    std::thread watchdog([&loop, &forced, ended = finished.get_future()] {
      if (ended.wait_for(10s) == std::future_status::timeout) {
        forced = true;
        loop.Quit();
      }
    });
    loop.Run();
    finished.set_value();
    watchdog.join();
    if (quitter.joinable()) quitter.join();
    EXPECT_FALSE(forced) << "the quit was lost";
  }
}

}  // namespace
