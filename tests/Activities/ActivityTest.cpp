#include "Activities/ActivityRunner.h"

#include <gtest/gtest.h>

#include "Activities/ActivityTestSupport.h"

namespace {

using qx::test::ActivityTest;
using qx::test::RecordingActivity;
using qx::test::RecordingRunner;
using qx::test::WaitFor;

const std::vector<std::string> kStoppedRun = {"OnStart", "RequestStop", "OnFinish(stopped)", "AfterFinish(stopped)",
                                              "OnStop"};

TEST_F(ActivityTest, StartRunsStepsOnAThreadUntilTheWorkIsDone) {
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  activity.finishAfter = 3;
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 1; }));
  EXPECT_EQ(activity.steps, 3);
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_TRUE(activity.runningInFinish);
  EXPECT_FALSE(activity.runningAfterFinish);
  EXPECT_NE(activity.finishedThread, std::this_thread::get_id());
  EXPECT_EQ(activity.Calls(), (std::vector<std::string>{"OnStart", "OnFinish(done)", "AfterFinish(done)"}));

  // The thread ended by itself: shutting down does nothing.
  runner.Shutdown();
  EXPECT_EQ(activity.Calls().size(), 3u);
}

// A step that waits for work ending elsewhere is woken by it, however long its
// wait (an hour, or no limit at all): from the worker itself before the wait begins
// (the wake-up is not lost), or from another thread during the wait.
TEST_F(ActivityTest, AWakeUpEndsTheWaitBeforeTheNextStep) {
  for (const Activity::StepDelay delay : {Activity::StepDelay(std::chrono::hours(1)), Activity::kUntilWoken}) {
    SCOPED_TRACE(delay.count());
    RecordingRunner runner;
    RecordingActivity& activity = runner.activity;
    activity.delay = delay;
    activity.finishAfter = 3;
    activity.onStep = [&activity] {
      if (activity.steps == 1) activity.Wake();
    };
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(WaitFor([&] { return activity.steps == 2; }));
    activity.Wake();
    ASSERT_TRUE(WaitFor([&] { return activity.finished == 1; }));
    EXPECT_EQ(activity.steps, 3);
    EXPECT_EQ(activity.Calls(), (std::vector<std::string>{"OnStart", "OnFinish(done)", "AfterFinish(done)"}));
  }
}

// An activity that names no wait of its own takes its first step at once and then
// sleeps until it is woken; the stop ends that sleep too.
TEST_F(ActivityTest, WithoutAWaitOfItsOwnAnActivitySleepsUntilWoken) {
  class WokenOnly : public RecordingActivity {
    StepDelay NextStepDelay() const override { return Activity::NextStepDelay(); }
  };
  ActivityRunner runner(std::make_unique<WokenOnly>());
  auto& activity = static_cast<WokenOnly&>(runner.Get());
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps == 1; }));
  // Nothing wakes it: no further step comes.
  EXPECT_FALSE(WaitFor([&] { return activity.steps > 1; }, std::chrono::milliseconds(200)));
  activity.Wake();
  ASSERT_TRUE(WaitFor([&] { return activity.steps == 2; }));
  runner.Shutdown();
  EXPECT_EQ(activity.steps, 2);
  EXPECT_EQ(activity.Calls(), kStoppedRun);
}

TEST_F(ActivityTest, StartWhileRunningCreatesNoSecondThread) {
  RecordingRunner runner;
  ASSERT_TRUE(runner.Start());
  EXPECT_TRUE(runner.IsRunning());
  EXPECT_TRUE(runner.Start());
  runner.Shutdown();
  EXPECT_EQ(runner.activity.Calls(), kStoppedRun);
  EXPECT_EQ(runner.activity.finished, 1);
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(ActivityTest, RefusedStartLeavesNothingToShutDown) {
  RecordingRunner runner;
  runner.activity.acceptStart = false;
  EXPECT_FALSE(runner.Start());
  EXPECT_FALSE(runner.IsRunning());
  runner.Shutdown();
  EXPECT_EQ(runner.activity.Calls(), (std::vector<std::string>{"OnStart"}));
  EXPECT_EQ(runner.activity.steps, 0);
}

TEST_F(ActivityTest, ShutdownNeverStartedDoesNothing) {
  RecordingRunner runner;
  runner.Shutdown();
  EXPECT_TRUE(runner.activity.Calls().empty());
}

TEST_F(ActivityTest, ShutdownWaitsForTheRunningStep) {
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  std::atomic<bool> inStep{false};
  std::atomic<bool> stepEnded{false};
  activity.onStep = [&] {
    if (activity.steps != 2) return;
    inStep = true;
    // Still in this step when the owner asks it to stop.
    WaitFor([&] { return activity.stopRequested.load(); });
    stepEnded = true;
  };
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));
  runner.Shutdown();
  EXPECT_TRUE(stepEnded);
  EXPECT_EQ(activity.steps, 2);
  EXPECT_EQ(activity.Calls(), kStoppedRun);
}

TEST_F(ActivityTest, AnIdleActivityTakesNoStepUntilItIsStopped) {
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  activity.idleAfter = 2;
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.steps == 2; }));
  // Orders nothing: a worker that kept polling would step many times meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(activity.steps, 2);
  runner.Shutdown();
  EXPECT_EQ(activity.steps, 2);
  EXPECT_EQ(activity.Calls(), kStoppedRun);
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(ActivityTest, TheSameActivityStartsAgainAfterAStopAndAfterItsEnd) {
  RecordingRunner runner;
  RecordingActivity& activity = runner.activity;
  ASSERT_TRUE(runner.Start());
  runner.Shutdown();
  activity.finishAfter = activity.steps + 2;
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 2; }));
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return activity.finished == 3; }));
}

// The activity's own destructor stops nothing: the runner has shut it down and
// joined its thread before the activity goes, whatever state it was in.
TEST_F(ActivityTest, TheRunnerEndsTheThreadBeforeTheActivityIsDestroyed) {
  struct Case {
    const char* name;
    bool start;
    int finishAfter;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"running", true, 0, kStoppedRun},
      {"ended by itself", true, 1, {"OnStart", "OnFinish(done)", "AfterFinish(done)"}},
      {"never started", false, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> callsAtDestruction{"not destroyed"};
    {
      RecordingRunner runner;
      runner.activity.finishAfter = c.finishAfter;
      runner.activity.callsAtDestruction = &callsAtDestruction;
      if (c.start) {
        ASSERT_TRUE(runner.Start());
        ASSERT_TRUE(WaitFor([&] { return runner.activity.steps > 0; })) << c.name;
      }
      if (c.finishAfter > 0) {
        ASSERT_TRUE(WaitFor([&] { return runner.activity.finished == 1; })) << c.name;
      }
    }
    EXPECT_EQ(callsAtDestruction, c.calls) << c.name;
  }
}

}  // namespace
