#pragma once
// A recording activity, its runner, and the fixture the activity tests share: a
// headless UI loop installed for the test's length.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/WaitFor.h"

namespace qx::test {

// Records the calls of the base, from both threads, in order.
class RecordingActivity : public Activity {
 public:
  // Like a derived class that does nothing to stop its worker; only notes what
  // had happened by the time it is destroyed.
  ~RecordingActivity() override {
    if (callsAtDestruction != nullptr) *callsAtDestruction = Calls();
  }

  qx::String GetStateText() override { return L"state"; }
  qx::String GetName() override { return L"RecordingActivity"; }

  bool OnStart() override {
    Record("OnStart");
    return acceptStart;
  }
  void RequestStop() override {
    Record("RequestStop");
    stopRequested = true;
  }
  void OnStop() override { Record("OnStop"); }
  bool Step() override {
    ++steps;
    if (onStep) onStep();
    return finishAfter > 0 && steps >= finishAfter;
  }
  StepDelay NextStepDelay() const override {
    return idleAfter > 0 && steps >= idleAfter ? kUntilStopped : delay;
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
  int idleAfter = 0;    // 0: never idle; else no step after that many until stopped
  StepDelay delay{1};  // the wait before each further step
  std::function<void()> onStep;
  std::atomic<int> steps{0};
  std::atomic<int> finished{0};
  std::atomic<bool> runningInFinish{false};
  std::atomic<bool> runningAfterFinish{true};
  std::atomic<bool> stopRequested{false};
  std::thread::id finishedThread;
  std::vector<std::string>* callsAtDestruction = nullptr;

 private:
  std::mutex pvt_lock;
  std::vector<std::string> pvt_calls;
};

// A runner with a recording activity, reachable as activity.
class RecordingRunner : public ActivityRunner {
 public:
  RecordingRunner()
      : ActivityRunner(std::make_unique<RecordingActivity>()), activity(static_cast<RecordingActivity&>(Get())) {}
  RecordingActivity& activity;
};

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

}  // namespace qx::test
