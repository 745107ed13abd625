#pragma once
// A recording activity and the fixture the activity tests share: a headless UI
// loop installed for the test's length.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Activities/Activity.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/WaitFor.h"

namespace qx::test {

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
