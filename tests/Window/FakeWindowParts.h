#pragma once
// The window as its commands see it, through the narrow interfaces it implements,
// with every call recorded in order: for tests of one command without the window.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Activities/ActivityRunner.h"
#include "Support/FakeActivity.h"
#include "Window/LauncherExit.h"
#include "Window/LauncherTimers.h"
#include "Window/UpdateCommands.h"
#include "Window/UpdateControl.h"

namespace qx::test {

class FakeWindowParts final : public UpdateControl, public LauncherTimers, public LauncherExit, public UpdateCommands::Host {
 public:
  // UpdateControl
  bool IsUpdateRunning() const override { return updateRunning; }
  void ShutdownUpdate() override {
    calls.emplace_back("ShutdownUpdate");
    if (update) update->Shutdown();
    updateRunning = false;
  }
  bool RestartUpdate() override {
    calls.emplace_back("RestartUpdate");
    return true;
  }
  std::uint32_t GetUpdateStopReason() const override { return stopReason; }
  void SetUpdateStopReason(std::uint32_t reason) override {
    calls.push_back("SetUpdateStopReason(" + std::to_string(reason) + ")");
    stopReason = reason;
  }

  // LauncherTimers
  void StopShutdownTimer() override { calls.emplace_back("StopShutdownTimer"); }
  void StopRetryTimer() override {
    calls.emplace_back("StopRetryTimer");
    retryRunning = false;
  }
  void StartRetryTimer() override { calls.emplace_back("StartRetryTimer"); }
  bool IsRetryTimerRunning() const override { return retryRunning; }

  // LauncherExit
  void OnCloseLauncher(std::uint32_t exitCode) override { calls.push_back("OnCloseLauncher(" + std::to_string(exitCode) + ")"); }
  void StopActivities() override { calls.emplace_back("StopActivities"); }

  // UpdateCommands::Host
  void FillPage(const UpdateCommands::PageSettings& settings) override {
    calls.emplace_back("FillPage");
    filled.push_back(settings);
  }
  void UpdateContentList() override { calls.emplace_back("UpdateContentList"); }
  void SetOpenportsExecutionResult(bool ok, const wchar_t* message) override {
    calls.emplace_back(ok ? "SetOpenportsExecutionResult(ok)" : "SetOpenportsExecutionResult(failed)");
    openPortsMessage = message;
  }
  ActivityRunner* FindUpdateActivity() const override { return update.get(); }
  ActivityRunner* AddUpdateActivity() override {
    calls.emplace_back("AddUpdateActivity");
    auto activity = std::make_unique<FakeActivity>(L"ActivityUpdate", updateRecord);
    activity->acceptStart = acceptStart;
    update = std::make_unique<ActivityRunner>(std::move(activity));
    return update.get();
  }
  void DeleteUpdate() override {
    calls.emplace_back("DeleteUpdate");
    update.reset();
  }

  bool updateRunning = false;
  std::uint32_t stopReason = 0;
  bool retryRunning = false;
  bool acceptStart = true;
  std::vector<UpdateCommands::PageSettings> filled;
  qx::String openPortsMessage;
  std::shared_ptr<FakeActivity::Record> updateRecord = std::make_shared<FakeActivity::Record>();
  std::unique_ptr<ActivityRunner> update;
  std::vector<std::string> calls;
};

}  // namespace qx::test
