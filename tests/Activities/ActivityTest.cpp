#include "Activities/Activity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/HeadlessWindowSystem.h"
#include "QXFrameWnd.h"
#include "RegisteredMessages.h"

namespace {

using namespace std::chrono_literals;

// Records the calls of the base, from both threads, in order.
class RecordingActivity : public Activity {
 public:
  ~RecordingActivity() override { Shutdown(); }

  qx::String GetStateText() override { return L"state"; }
  qx::String GetName() override { return L"RecordingActivity"; }

  bool OnStart() override {
    Record("OnStart");
    return acceptStart;
  }
  void RequestStop() override { Record("RequestStop"); }
  void OnStop() override { Record("OnStop"); }
  bool Step() override {
    ++steps;
    if (onStep) onStep();
    return finishAfter > 0 && steps >= finishAfter;
  }
  void OnFinish(bool stopped) override {
    Record(stopped ? "OnFinish(stopped)" : "OnFinish(done)");
    runningInFinish = IsRunning();
  }
  void AfterFinish(bool stopped) override {
    Record(stopped ? "AfterFinish(stopped)" : "AfterFinish(done)");
    runningAfterFinish = IsRunning();
    finishedThread = std::this_thread::get_id();
    ++finished;
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(pvt_lock);
    return pvt_calls;
  }
  void Record(const char* call) {
    std::lock_guard<std::mutex> guard(pvt_lock);
    pvt_calls.emplace_back(call);
  }

  bool acceptStart = true;
  int finishAfter = 0;  // 0: never finishes by itself
  std::function<void()> onStep;
  std::atomic<int> steps{0};
  std::atomic<int> finished{0};
  std::atomic<bool> runningInFinish{false};
  std::atomic<bool> runningAfterFinish{true};
  std::thread::id finishedThread;

 private:
  std::mutex pvt_lock;
  std::vector<std::string> pvt_calls;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ActivityTest : public ::testing::Test {
 protected:
  ActivityTest() {
    auto system = std::make_unique<qx::platform::HeadlessWindowSystem>();
    loop = &system->Loop();
    pvt_previous = qx::platform::WindowSystem::Install(std::move(system));
  }
  ~ActivityTest() override { qx::platform::WindowSystem::Install(std::move(pvt_previous)); }

  qx::platform::HeadlessUiLoop* loop;

 private:
  std::unique_ptr<qx::platform::WindowSystem> pvt_previous;
};

TEST_F(ActivityTest, StartRunsStepsOnAThreadUntilTheWorkIsDone) {
  RecordingActivity activity;
  activity.finishAfter = 3;
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 1; }));
  EXPECT_EQ(activity.steps, 3);
  EXPECT_FALSE(activity.IsRunning());
  EXPECT_TRUE(activity.runningInFinish);
  EXPECT_FALSE(activity.runningAfterFinish);
  EXPECT_NE(activity.finishedThread, std::this_thread::get_id());
  EXPECT_EQ(activity.Calls(), (std::vector<std::string>{"OnStart", "OnFinish(done)", "AfterFinish(done)"}));

  // The thread ended by itself: shutting down does nothing.
  activity.Shutdown();
  EXPECT_EQ(activity.Calls().size(), 3u);
}

TEST_F(ActivityTest, StartWhileRunningCreatesNoSecondThread) {
  RecordingActivity activity;
  ASSERT_TRUE(activity.Start());
  EXPECT_TRUE(activity.IsRunning());
  EXPECT_TRUE(activity.Start());
  activity.Shutdown();
  EXPECT_EQ(activity.Calls(),
            (std::vector<std::string>{"OnStart", "RequestStop", "OnFinish(stopped)", "AfterFinish(stopped)", "OnStop"}));
  EXPECT_EQ(activity.finished, 1);
  EXPECT_FALSE(activity.IsRunning());
}

TEST_F(ActivityTest, RefusedStartLeavesNothingToShutDown) {
  RecordingActivity activity;
  activity.acceptStart = false;
  EXPECT_FALSE(activity.Start());
  EXPECT_FALSE(activity.IsRunning());
  activity.Shutdown();
  EXPECT_EQ(activity.Calls(), (std::vector<std::string>{"OnStart"}));
  EXPECT_EQ(activity.steps, 0);
}

TEST_F(ActivityTest, ShutdownNeverStartedDoesNothing) {
  RecordingActivity activity;
  activity.Shutdown();
  EXPECT_TRUE(activity.Calls().empty());
}

TEST_F(ActivityTest, ShutdownWaitsForTheRunningStep) {
  RecordingActivity activity;
  std::atomic<bool> inStep{false};
  std::atomic<bool> stepEnded{false};
  activity.onStep = [&] {
    if (activity.steps != 2) return;
    inStep = true;
    std::this_thread::sleep_for(100ms);
    stepEnded = true;
  };
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));
  activity.Shutdown();
  EXPECT_TRUE(stepEnded);
  EXPECT_EQ(activity.steps, 2);
  EXPECT_EQ(activity.Calls(),
            (std::vector<std::string>{"OnStart", "RequestStop", "OnFinish(stopped)", "AfterFinish(stopped)", "OnStop"}));
}

TEST_F(ActivityTest, TheSameObjectStartsAgainAfterAStopAndAfterItsEnd) {
  RecordingActivity activity;
  ASSERT_TRUE(activity.Start());
  activity.Shutdown();
  activity.finishAfter = activity.steps + 2;
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 2; }));
  ASSERT_TRUE(activity.Start());
  EXPECT_TRUE(activity.IsRunning() || activity.finished == 3);
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 3; }));
}

// A window on the headless loop that records what it handles.
class RecordingWindow : public QXFrameWnd {
 public:
  static inline const std::uint32_t kOrdinary = RegisterWindowMessage(L"ACTIVITY_TEST_ORDINARY");
  static inline const std::uint32_t kSent = RegisterWindowMessage(L"ACTIVITY_TEST_SENT");

  RecordingWindow() {
    CreateFrame(nullptr);
    for (std::uint32_t message : {WM_CLOSE, WM_USER_UPDATER_DESTROY_WND, kOrdinary, kSent}) {
      SetHandler(message, [this, message](std::uintptr_t, std::intptr_t) {
        handled.push_back(message);
        return std::intptr_t{7};
      });
    }
  }
  std::vector<std::uint32_t> handled;
};

TEST_F(ActivityTest, StoppingOnTheUiThreadLetsOnlyClosesAndWhatIsAheadOfThemThrough) {
  RecordingWindow window;
  RecordingActivity activity;
  std::atomic<bool> posted{false};
  activity.onStep = [&] {
    if (activity.steps != 1) return;
    window.PostMessage(RecordingWindow::kOrdinary);
    window.PostMessage(WM_USER_UPDATER_DESTROY_WND);
    window.PostMessage(RecordingWindow::kOrdinary);
    posted = true;
  };
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return posted.load(); }));
  activity.Shutdown();
  // Up to the destroy message; the ordinary message after it waits for the loop.
  EXPECT_EQ(window.handled,
            (std::vector<std::uint32_t>{RecordingWindow::kOrdinary, WM_USER_UPDATER_DESTROY_WND}));
  loop->RunPending();
  EXPECT_EQ(window.handled.size(), 3u);
}

TEST_F(ActivityTest, AnOrdinaryPostAloneWaitsUntilTheStopIsOver) {
  RecordingWindow window;
  RecordingActivity activity;
  activity.onStep = [&] {
    if (activity.steps == 1) window.PostMessage(RecordingWindow::kOrdinary);
  };
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps > 1; }));
  activity.Shutdown();
  EXPECT_TRUE(window.handled.empty());
  loop->RunPending();
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{RecordingWindow::kOrdinary}));
}

TEST_F(ActivityTest, AMessageTheWorkerSendsWhileBeingStoppedIsHandled) {
  RecordingWindow window;
  RecordingActivity activity;
  std::atomic<bool> inStep{false};
  std::atomic<std::intptr_t> answer{0};
  activity.onStep = [&] {
    if (activity.steps != 1) return;
    inStep = true;
    // The owner is already waiting for the thread when this is sent.
    std::this_thread::sleep_for(50ms);
    answer = window.SendMessage(RecordingWindow::kSent);
  };
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));
  activity.Shutdown();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{RecordingWindow::kSent}));
}

TEST_F(ActivityTest, StoppingFromAnotherThreadOnlyWaits) {
  RecordingWindow window;
  RecordingActivity activity;
  activity.onStep = [&] {
    if (activity.steps == 1) window.PostMessage(WM_CLOSE);
  };
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps > 1; }));
  std::thread([&] { activity.Shutdown(); }).join();
  EXPECT_TRUE(window.handled.empty());
  EXPECT_EQ(activity.Calls().back(), "OnStop");
  loop->RunPending();
  EXPECT_EQ(window.handled, (std::vector<std::uint32_t>{WM_CLOSE}));
}

}  // namespace
