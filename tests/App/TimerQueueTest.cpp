/*
 * Runs real timers on a TimerQueue and follows their callbacks through atomics and a list under a
 * mutex. One test tells a timer that fires from those that are deleted or still pending when the
 * queue goes. The other holds a callback open while a second thread deletes its timer, and reads
 * from the recorded order which of the two finished first.
 */
#include "App/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/WaitFor.h"

namespace {

using qx::test::WaitFor;

TEST(TimerQueueTest, ATimerFiresOnceUnlessDeletedFirst) {
  std::atomic<int> fired{0};
  std::atomic<int> cancelled{0};
  {
    TimerQueue queue;
    const std::uint64_t kept = queue.CreateTimer(0, [&] { ++fired; });
    const std::uint64_t dropped = queue.CreateTimer(3600 * 1000, [&] { ++cancelled; });
    EXPECT_NE(kept, 0u);
    EXPECT_NE(kept, dropped);
    ASSERT_TRUE(WaitFor([&] { return fired.load() == 1; }));
    queue.DeleteTimer(dropped);
    queue.DeleteTimer(kept);  // fired already: harmless
    // A timer still pending when the queue goes never fires.
    queue.CreateTimer(3600 * 1000, [&] { ++cancelled; });
  }
  // Read after the closing brace has destroyed the queue, so a callback run by the destructor
  // would be counted too.
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(cancelled.load(), 0);
}

TEST(TimerQueueTest, DeletingARunningTimerWaitsForItsProcedure) {
  TimerQueue queue;
  std::mutex lock;
  std::vector<std::string> order;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  const std::uint64_t handle = queue.CreateTimer(0, [&] {
    entered = true;
    WaitFor([&] { return release.load(); });
    std::lock_guard guard(lock);
    order.push_back("procedure ended");
  });
  // Deletion may start only once the callback is running; an earlier one could cancel the timer,
  // and "procedure ended" would be missing from the list.
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    queue.DeleteTimer(handle);
    std::lock_guard guard(lock);
    order.push_back("deleted");
    deleted = true;
  });
  release = true;
  const bool done = WaitFor([&] { return deleted.load(); });
  // Joined before the assertion can leave the test, because destroying a joinable std::thread
  // terminates the program.
  deleter.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(order, (std::vector<std::string>{"procedure ended", "deleted"}));
}

}  // namespace
