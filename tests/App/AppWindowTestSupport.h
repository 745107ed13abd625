#pragma once
// The main window on the headless window system with the application's own
// services, an application object, and its timer queue on a clock the test moves:
// idle, retry and restart periods pass without waiting for them. The update is a
// fake activity.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "App/Launcher.h"
#include "App/LauncherAppServices.h"
#include "App/TimerQueue.h"
#include "Config/PreferencesTestSupport.h"
#include "Support/FakeActivity.h"
#include "Support/HeadlessWindows.h"
#include "Support/WaitFor.h"

namespace qx::test {

class TestAppServices : public LauncherAppServices {
 public:
  std::unique_ptr<Activity> CreateUpdateActivity() override {
    activities.push_back(std::make_shared<FakeActivity::Record>());
    return std::make_unique<FakeActivity>(L"ActivityUpdate", activities.back());
  }
  std::unique_ptr<Action> CreateCleanupAction() override {
    return std::make_unique<FakeAction>(std::make_shared<std::atomic<int>>(0));
  }
  std::int32_t GetLauncherMode() override { return mode; }
  void RestartLauncher(MainWindowControl& window, bool filesStaged, const wchar_t* version) override {
    ++restarts;
    if (realRestart) LauncherAppServices::RestartLauncher(window, filesStaged, version);
  }

  std::int32_t mode = LAUNCHER_MODE_NORMAL;
  bool realRestart = true;
  int restarts = 0;
  std::vector<std::shared_ptr<FakeActivity::Record>> activities;
};

class AppWindowTest : public PreferencesTest, protected HeadlessWindowHarness {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    auto appServices = std::make_unique<TestAppServices>();
    app = appServices.get();
    pvt_fakes = LauncherWndServices::Install(std::move(appServices));
    application = std::make_unique<QXLauncherApp>();
    application->SetMode(LAUNCHER_MODE_NORMAL);
    application->SetTimerQueue(std::make_unique<TimerQueue>([this] { return now.load(); }));
    MakeWindow();
  }

  void TearDown() override {
    window.reset();
    application.reset();
    LauncherWndServices::Install(std::move(pvt_fakes));
    PreferencesTest::TearDown();
  }

  // The clock moves on; what is due fires and what it posted is handled.
  void Advance(std::uint64_t ms) {
    now += ms;
    if (TimerQueue* queue = application->GetTimerQueue()) queue->ClockChanged();
    Settle();
  }
  // Every timer due by now has fired, and every message it posted has been handled:
  // a timer made now fires after them, the queue firing in order of due time.
  void Settle() {
    TimerQueue* queue = application->GetTimerQueue();
    if (queue == nullptr) {
      Pump();
      return;
    }
    std::atomic<bool> fired{false};
    queue->CreateTimer(0, [&fired] { fired = true; });
    ASSERT_TRUE(WaitFor([&fired] { return fired.load(); }));
    Pump();
  }

  std::vector<platform::HeadlessHtmlView::Call> CallsOf(const wchar_t* name) {
    std::vector<platform::HeadlessHtmlView::Call> calls;
    for (const auto& call : View().Calls()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  std::atomic<std::uint64_t> now{1000000};
  TestAppServices* app = nullptr;
  std::unique_ptr<QXLauncherApp> application;

 private:
  std::unique_ptr<LauncherWndServices> pvt_fakes;
};

}  // namespace qx::test
