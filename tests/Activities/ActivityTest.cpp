#include "Activities/Activity.h"

#include <gtest/gtest.h>

#include "Activities/ActivityTestSupport.h"

namespace {

using namespace std::chrono_literals;
using qx::test::ActivityTest;
using qx::test::RecordingActivity;
using qx::test::WaitFor;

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

}  // namespace
