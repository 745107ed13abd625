/*
 * Checks the base class of the actions: the cycle that Run drives through Start, OnRun and Stop,
 * and the queue that hands alerts to the owner. One helper action writes down the calls it gets,
 * so a test can compare their exact order, and one helper alert counts its living copies, which
 * shows when the queue makes and deletes them. Run starts an action that is not started, steps it,
 * and stops it in the same call once it is finished.
 */
#include "Actions/Run/Action.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Actions/Run/qxAlertFamilies.h"

namespace {

using qx::String;

// Records the base's calls in order; its start and finish are set by the test.
class ScriptedAction : public Action {
 public:
  // The log belongs to the test and is held by reference, so it must outlive the action; the test
  // may clear it between runs.
  explicit ScriptedAction(std::vector<std::string>& log) : Action(L"test"), pvt_log(log) {}

  bool Start() override {
    pvt_log.push_back("start");
    return acceptStart;
  }
  void Stop() override { pvt_log.push_back("stop"); }
  void OnRun() override {
    pvt_log.push_back("run");
    // Steps count from 1, so the default finishOnRun of 0 is never met and the action goes on. The
    // match happens once: later steps do not set finished again.
    if (++runs == finishOnRun) {
      if (fail) SetFailed();
      SetFinished();
    }
  }

  bool acceptStart = true;
  bool fail = false;
  int finishOnRun = 0;
  int runs = 0;

 private:
  std::vector<std::string>& pvt_log;
};

// Counts the copies alive, so that a test sees the queue delete them.
class CountedAlert : public qx::AlertClone<CountedAlert, qx::ItemAlert> {
 public:
  CountedAlert(qx::AlertContext number, int& alive) : AlertClone(number, L"item"), pvt_alive(alive) { ++pvt_alive; }
  // The copy has to count itself too. A generated copy constructor would leave the counter alone
  // while the destructor still lowers it, and the count would fall below the true number.
  CountedAlert(const CountedAlert& other) : AlertClone(other), pvt_alive(other.pvt_alive) { ++pvt_alive; }
  ~CountedAlert() override { --pvt_alive; }
  const wchar_t* GetName() const override { return L"counted"; }
  std::int32_t GetCategory() const override { return qx::ALERT_CATEGORY_PROGRESS; }

 private:
  int& pvt_alive;
};

TEST(ActionTest, BaseDefaults) {
  Action action(L"launcher");
  EXPECT_EQ(action.GetName(), L"launcher");
  EXPECT_DOUBLE_EQ(action.GetProgress(), 0.0);
  EXPECT_FALSE(action.IsFinished());
  EXPECT_FALSE(action.IsFailed());
  EXPECT_FALSE(action.IsStarted());
  EXPECT_EQ(action.PopAlert(), nullptr);
  action.Run();  // starts, runs one step that does nothing
  EXPECT_TRUE(action.IsStarted());
  EXPECT_FALSE(action.IsFinished());
}

// The third step finishes the action, and the stop follows within that same Run.
TEST(ActionTest, RunStartsOnceStepsAndStopsWhenFinished) {
  std::vector<std::string> log;
  ScriptedAction action(log);
  action.finishOnRun = 3;
  action.Run();
  action.Run();
  EXPECT_TRUE(action.IsStarted());
  action.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "run", "run", "run", "stop"}));
  EXPECT_FALSE(action.IsStarted());
  EXPECT_TRUE(action.IsFinished());
  EXPECT_FALSE(action.IsFailed());
}

TEST(ActionTest, FinishingInTheFirstStepStartsStepsAndStopsInOneRun) {
  std::vector<std::string> log;
  ScriptedAction action(log);
  action.finishOnRun = 1;
  action.fail = true;
  action.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "run", "stop"}));
  EXPECT_TRUE(action.IsFinished());
  EXPECT_TRUE(action.IsFailed());
  EXPECT_FALSE(action.IsStarted());

  // Run again starts over; finished stays set, so it stops at once.
  log.clear();
  // This is step 2, which no longer matches finishOnRun, so the stop comes only from the finished
  // mark that the first run left.
  action.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "run", "stop"}));
  EXPECT_TRUE(action.IsFinished());
}

// A refused start leaves the action unstarted, so each Run tries Start again, and Stop follows
// every refusal.
TEST(ActionTest, RefusedStartIsStoppedAndTriedAgainNeverStepped) {
  std::vector<std::string> log;
  ScriptedAction action(log);
  action.acceptStart = false;
  action.Run();
  action.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop", "start", "stop"}));
  EXPECT_FALSE(action.IsStarted());
  EXPECT_EQ(action.runs, 0);
  action.acceptStart = true;
  action.Run();
  EXPECT_EQ(log.back(), "run");
  EXPECT_TRUE(action.IsStarted());
}

// Run does not swallow what a step throws; the owner has to be ready to catch it.
TEST(ActionTest, ExceptionsOfTheStepReachTheOwner) {
  class Throwing : public Action {
   public:
    Throwing() : Action(L"throwing") {}
    void OnRun() override { QX_THROW_SYS(8); }
  } action;
  EXPECT_THROW(action.Run(), qx::SysException);
}

TEST(ActionTest, AlertsAreCopiesTakenInOrder) {
  int alive = 0;
  Action action(L"alerts");
  {
    CountedAlert first(1, alive);
    action.PostAlert(first);
    CountedAlert second(2, alive);
    action.PostAlert(second);
  }
  // Four alerts were made, and the two originals ended with the block.
  EXPECT_EQ(alive, 2);  // the queue's own copies
  std::unique_ptr<qx::Alert> a = action.PopAlert();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(dynamic_cast<CountedAlert*>(a.get()), nullptr);  // the most derived type
  EXPECT_EQ(a->GetContext(), 1);
  EXPECT_EQ(action.PopAlert()->GetContext(), 2);
  EXPECT_EQ(action.PopAlert(), nullptr);
  // The second alert died with the expression that popped it, so this pointer holds the last one
  // alive.
  a.reset();
  EXPECT_EQ(alive, 0);
}

TEST(ActionTest, QueuedAlertsGoWithClearAndWithTheAction) {
  int alive = 0;
  {
    Action action(L"alerts");
    // Each temporary ends with its statement, which leaves three queued copies.
    for (int i = 0; i < 3; ++i) action.PostAlert(CountedAlert(i, alive));
    EXPECT_EQ(alive, 3);
    action.ClearAlerts();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(action.PopAlert(), nullptr);
    action.PostAlert(CountedAlert(7, alive));
    action.PostAlert(CountedAlert(8, alive));
  }
  // Two alerts were still queued when the action was destroyed, and its destructor must delete
  // them.
  EXPECT_EQ(alive, 0);
}

// Alerts of different threads may mix freely; only the order within one thread is promised.
TEST(ActionTest, AlertsOfSeveralThreadsKeepEachThreadsOrder) {
  Action action(L"threads");
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&action, t] {
      // The id carries both thread and index: 405 is 2 * 200 + 5, so thread 2, index 5.
      for (int i = 0; i < kEach; ++i) action.PostAlert(qx::file_create_error(t * kEach + i, L"f", 0));
    });
  }
  // The loop below ends at the first empty pop, so all posting must be over before it begins.
  for (std::thread& thread : threads) thread.join();
  // Starts at -1 so that index 0 counts as greater.
  std::vector<int> last(kThreads, -1);
  int count = 0;
  while (std::unique_ptr<qx::Alert> alert = action.PopAlert()) {
    const int thread = static_cast<int>(alert->GetContext()) / kEach;
    const int index = static_cast<int>(alert->GetContext()) % kEach;
    EXPECT_GT(index, last[thread]);
    last[thread] = index;
    ++count;
  }
  // 4 * 200 = 800 alerts; together with the rising indexes this shows that none was lost or
  // doubled.
  EXPECT_EQ(count, kThreads * kEach);
}

}  // namespace
