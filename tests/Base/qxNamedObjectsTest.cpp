/*
 * Exercises the named mutex and named event within one process and against helper child processes.
 * The mutex tests follow hold counts, timeouts and the death of a holder. The event tests start a
 * watch that posts one of two window messages, fired or stopped, to a fake poster, which records
 * what arrived. Helpers print a line once they have acted, and each test reads it before going on,
 * so the order between processes is fixed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Base/qxNamedEvent.h"
#include "Base/qxNamedMutex.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/FakeWindowMessagePoster.h"

namespace {

using namespace qx;
using qx::ipc::NamedEvent;
using qx::ipc::NamedMutex;
using qx::test::ChildProcess;
using qx::test::FakeWindowMessagePoster;
using Clock = std::chrono::steady_clock;

// The process id keeps test runs that overlap from sharing a named object.
String UniqueName(const char* what) {
  return platform::FromUtf8(std::string("qx_test_") + what + "_" + std::to_string(::getpid()));
}

// Tries the mutex from another thread, as another holder would.
HRESULT TryFromAnotherThread(const String& name) {
  // Starts as a failure, so only the result of Lock can turn it into success or a timeout. A lock
  // gained here ends with the local object, leaving the mutex free for the next caller.
  HRESULT result = E_FAIL;
  std::thread([&] {
    NamedMutex other(name);
    result = other.Lock(0);
  }).join();
  return result;
}

TEST(NamedMutexTest, HoldCountAndRelease) {
  const String name = UniqueName("mutex");
  {
    NamedMutex mutex(name);
    EXPECT_EQ(mutex.Unlock(), E_FAIL);  // nothing held yet
    EXPECT_EQ(mutex.Lock(), S_OK);
    EXPECT_EQ(mutex.Lock(10), S_OK);
    EXPECT_EQ(mutex.GetHoldCount(), 2u);
    EXPECT_EQ(TryFromAnotherThread(name), HResultFromWin32(platform::WAIT_TIMEOUT));
    // One of the two holds is gone, so the count is 1 and others must still time out.
    EXPECT_EQ(mutex.Unlock(), S_OK);
    EXPECT_EQ(TryFromAnotherThread(name), HResultFromWin32(platform::WAIT_TIMEOUT));
  }  // the destructor releases the second hold
  EXPECT_EQ(TryFromAnotherThread(name), S_OK);
}

TEST(NamedMutexTest, HeldByAnotherProcessThenAbandoned) {
  const String name = UniqueName("mutex_process");
  ChildProcess child = ChildProcess::Helper({"hold-mutex", name.ToUtf8()});
  ASSERT_EQ(child.ReadLine(), "locked");
  NamedMutex mutex(name);
  const Clock::time_point start = Clock::now();
  // The value is the Win32 wait timeout, 258 or 0x102, wrapped as an HRESULT.
  EXPECT_EQ(mutex.Lock(100), static_cast<HRESULT>(0x80070102u));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(mutex.GetHoldCount(), 0u);
  // SIGKILL gives the child no chance to unlock. Once its end has been waited for, the next Lock
  // must succeed with plain S_OK and a count of 1, not report the abandonment.
  child.Kill(SIGKILL);
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(mutex.Lock(2000), S_OK);
  EXPECT_EQ(mutex.GetHoldCount(), 1u);
}

TEST(NamedMutexTest, AMutexThatCannotBeMadeAnswersFail) {
  // The 400-character name makes creation fail. The constructor does not throw; the failure shows
  // in every later call instead.
  NamedMutex mutex(String(400, L'm'));
  EXPECT_EQ(mutex.Lock(), E_FAIL);
  EXPECT_EQ(mutex.Lock(5), E_FAIL);
  EXPECT_EQ(mutex.Unlock(), E_FAIL);
}

class NamedEventTest : public ::testing::Test {
 protected:
  // The poster records posts for known windows only, so the window is added before any watch
  // starts.
  void SetUp() override { poster.AddWindow(kWindow); }

  static constexpr WindowHandle kWindow = 42;
  const std::uint32_t kFired = 0xC101u;
  const std::uint32_t kStopped = 0xC102u;
  FakeWindowMessagePoster poster;
};

TEST_F(NamedEventTest, SetByAnotherProcessAfterOpeningButBeforeTheWatchFiresAtOnce) {
  const String name = UniqueName("event_early");
  // Opening comes before the child's set: the event object counts sets from its opening on, even
  // if no watch is running yet.
  NamedEvent event(name);
  ChildProcess child = ChildProcess::Helper({"set-event", name.ToUtf8()});
  ASSERT_EQ(child.ReadLine(), "set");
  EXPECT_EQ(event.StartWatch(kWindow, kFired, kStopped), S_OK);
  ASSERT_TRUE(poster.WaitForPosts(1));
  const auto posts = poster.Posts();
  EXPECT_EQ(posts[0].window, kWindow);
  EXPECT_EQ(posts[0].message, kFired);
  EXPECT_EQ(posts[0].wParam, 0u);
  EXPECT_EQ(posts[0].lParam, 0);
}

TEST_F(NamedEventTest, ASetMadeBeforeOpeningIsNotSeenThoughItsSetterStillHoldsIt) {
  // A pulse: a check started after a launcher's start signal is not ended by it.
  const String name = UniqueName("event_pulse");
  ChildProcess child = ChildProcess::Helper({"set-event", name.ToUtf8()});
  ASSERT_EQ(child.ReadLine(), "set");
  NamedEvent event(name);
  event.StartWatch(kWindow, kFired, kStopped);
  // Had the earlier set counted, the watcher would have posted the fired message; the stopped one
  // shows it was still waiting.
  EXPECT_EQ(event.Stop(), S_OK);
  ASSERT_EQ(poster.Posts().size(), 1u);
  EXPECT_EQ(poster.Posts()[0].message, kStopped);
}

TEST_F(NamedEventTest, SetWhileWatchedFires) {
  const String name = UniqueName("event_later");
  NamedEvent watched(name);
  watched.StartWatch(kWindow, kFired, kStopped);
  // Gives the watcher time to post wrongly before the real set is made.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(poster.Posts().empty());
  // A second object with the same name reaches the watcher of the first.
  NamedEvent starter(name);
  EXPECT_EQ(starter.Set(), S_OK);
  ASSERT_TRUE(poster.WaitForPosts(1));
  EXPECT_EQ(poster.Posts()[0].message, kFired);
}

TEST_F(NamedEventTest, StopPostsTheStoppedMessageAfterTheWatcherEnded) {
  NamedEvent event(UniqueName("event_stop"));
  event.StartWatch(kWindow, kFired, kStopped);
  EXPECT_EQ(event.Stop(), S_OK);
  ASSERT_EQ(poster.Posts().size(), 1u);  // already there when Stop returns
  EXPECT_EQ(poster.Posts()[0].message, kStopped);

  // Stopped for good: a new watch ends at once.
  event.StartWatch(kWindow, kFired);
  EXPECT_EQ(event.Stop(), S_OK);
  ASSERT_EQ(poster.Posts().size(), 2u);
  EXPECT_EQ(poster.Posts()[1].message, kFired);  // one message for both outcomes
  // Starts as true so that the false below must have been written by Wait. On a stopped event Wait
  // succeeds and reports that nothing fired.
  bool fired = true;
  EXPECT_EQ(event.Wait(&fired), S_OK);
  EXPECT_FALSE(fired);
}

TEST_F(NamedEventTest, NoPostToAWindowThatHasGone) {
  NamedEvent event(UniqueName("event_gone"));
  event.StartWatch(kWindow, kFired, kStopped);
  // The window goes while the watcher is still waiting, so its closing post finds no target and
  // must leave no record.
  poster.RemoveWindow(kWindow);
  event.Stop();
  EXPECT_TRUE(poster.Posts().empty());
}

TEST_F(NamedEventTest, TheDestructorStopsAndJoinsEveryWatcher) {
  {
    NamedEvent event(UniqueName("event_destroy"));
    event.StartWatch(kWindow, kFired, kStopped);
    event.StartWatch(kWindow, kFired, kStopped);  // a second watcher beside the first
  }
  // Two watches give two posts, both present once the destructor has returned.
  ASSERT_EQ(poster.Posts().size(), 2u);
  EXPECT_EQ(poster.Posts()[0].message, kStopped);
  EXPECT_EQ(poster.Posts()[1].message, kStopped);
}

TEST_F(NamedEventTest, AnEventThatFailedToOpenReportsInterrupted) {
  NamedEvent event(String(400, L'e'));
  EXPECT_EQ(event.Set(), E_FAIL);
  bool fired = true;
  EXPECT_EQ(event.Wait(&fired), E_FAIL);
  EXPECT_TRUE(fired);  // untouched
  EXPECT_EQ(event.Stop(), E_FAIL);
  // A watch on an unopened event still answers with the stopped message, so a window waiting for a
  // reply gets one.
  event.StartWatch(kWindow, kFired, kStopped);
  ASSERT_TRUE(poster.WaitForPosts(1));
  EXPECT_EQ(poster.Posts()[0].message, kStopped);
}

}  // namespace
