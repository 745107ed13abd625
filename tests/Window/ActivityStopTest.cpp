/*
 * Checks which window messages are handled while Shutdown stops an activity's worker. The tests
 * run the loop by hand with RunPending, so a message found in handled before that call was let
 * through by the stop itself, and one that appears after it had stayed queued. Each test gives the
 * activity an onStep that posts or sends to the window, starts the runner, waits until the worker
 * has reached a known point and then stops it.
 */
#include "Activities/ActivityRunner.h"

#include <gtest/gtest.h>

#include "Activities/ActivityTestSupport.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::test::ActivityTest;
using qx::test::RecordingActivity;
using qx::test::RecordingRunner;
using qx::test::WaitFor;

// A window on the headless loop that records what it handles.
class RecordingWindow : public QXFrameWnd {
 public:
  static inline const std::uint32_t kOrdinary = RegisterWindowMessage(L"ACTIVITY_TEST_ORDINARY");
  static inline const std::uint32_t kSent = RegisterWindowMessage(L"ACTIVITY_TEST_SENT");

  RecordingWindow() {
    CreateFrame(nullptr);
    for (std::uint32_t message : {WM_CLOSE, WM_USER_UPDATER_DESTROY_WND, kOrdinary, kSent}) {
      // The message is captured by value because the loop variable is gone by the time a handler
      // runs. The answer 7 is what a sender gets back from SendMessage.
      SetHandler(message, [this, message](std::uintptr_t, std::intptr_t) {
        handled.push_back(message);
        if (message == WM_USER_UPDATER_DESTROY_WND) destroyHandled = true;
        return std::intptr_t{7};
      });
    }
  }
  std::vector<std::uint32_t> handled;
  // Atomic because the worker polls it inside its step while another thread runs the handler that
  // sets it.
  std::atomic<bool> destroyHandled{false};
};

// The stop lets a close through for a worker that is still running and waits
// for it; a worker that has ended is not waited for, and nothing is let through.
TEST_F(ActivityTest, StoppingOnTheUiThreadLetsOnlyClosesAndWhatIsAheadOfThemThrough) {
  RecordingWindow window;
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  std::atomic<bool> posted{false};
  activity.onStep = [&] {
    // onStep is called again for later steps; this limits the posts to the first one, so the
    // expected lists stay exact.
    if (activity.steps != 1) return;
    window.PostMessage(RecordingWindow::kOrdinary);
    window.PostMessage(WM_USER_UPDATER_DESTROY_WND);
    window.PostMessage(RecordingWindow::kOrdinary);
    posted = true;
    // Keeps the worker alive until the stop has let the destroy through.
    WaitFor([&] { return window.destroyHandled.load(); });
  };
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return posted.load(); }));
  runner.Shutdown();
  // Up to the destroy message; the ordinary message after it waits for the loop.
  EXPECT_EQ(window.handled,
            (std::vector<std::uint32_t>{RecordingWindow::kOrdinary, WM_USER_UPDATER_DESTROY_WND}));
  loop->RunPending();
  EXPECT_EQ(window.handled.size(), 3u);
}

TEST_F(ActivityTest, AStopAfterTheWorkerEndedLetsNothingThrough) {
  RecordingWindow window;
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  activity.finishAfter = 1;
  activity.onStep = [&] { window.PostMessage(WM_CLOSE); };
  ASSERT_TRUE(runner.Start());
  // Waiting for the end first is the point here: by the time of Shutdown no worker is left to wait
  // for, so even WM_CLOSE stays queued until RunPending.
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 1; }));
  runner.Shutdown();
  EXPECT_TRUE(window.handled.empty());
  loop->RunPending();
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{WM_CLOSE}));
}

TEST_F(ActivityTest, AnOrdinaryPostAloneWaitsUntilTheStopIsOver) {
  RecordingWindow window;
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  activity.onStep = [&] {
    if (activity.steps == 1) window.PostMessage(RecordingWindow::kOrdinary);
  };
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps > 1; }));
  runner.Shutdown();
  EXPECT_TRUE(window.handled.empty());
  loop->RunPending();
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{RecordingWindow::kOrdinary}));
}

TEST_F(ActivityTest, AMessageTheWorkerSendsWhileBeingStoppedIsHandled) {
  RecordingWindow window;
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  std::atomic<bool> inStep{false};
  std::atomic<std::intptr_t> answer{0};
  activity.onStep = [&] {
    if (activity.steps != 1) return;
    inStep = true;
    // Sent once the owner is stopping it.
    WaitFor([&] { return activity.stopRequested.load(); });
    // SendMessage blocks the worker until the window answers. If the stopping thread did not
    // handle the message while it waits, both threads would wait for each other.
    answer = window.SendMessage(RecordingWindow::kSent);
  };
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));
  runner.Shutdown();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{RecordingWindow::kSent}));
}

TEST_F(ActivityTest, StoppingFromAnotherThreadOnlyWaits) {
  RecordingWindow window;
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  activity.onStep = [&] {
    if (activity.steps == 1) window.PostMessage(WM_CLOSE);
  };
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps > 1; }));
  // The test thread sits in join while the other thread stops the worker, so the posted WM_CLOSE
  // has to stay queued until RunPending.
  std::thread([&] { runner.Shutdown(); }).join();
  EXPECT_TRUE(window.handled.empty());
  EXPECT_EQ(activity.Calls().back(), "OnStop");
  loop->RunPending();
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{WM_CLOSE}));
}

}  // namespace
