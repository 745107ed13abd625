/*
 * Stands in for everything a window command talks to, as one object that can be passed for any of
 * the seven interfaces. Actions append a line to one shared list, so a test can check their order
 * across interfaces, while most plain queries leave no trace and answer from public fields. A test
 * sets those fields first, runs the command and then reads the list and the fields. The update
 * runner is a real ActivityRunner around a fake activity.
 */
#pragma once
// The window as its commands see it, through the narrow interfaces it implements,
// and the application's shell they call, with every call recorded in order: for
// tests of one command without the window or the application.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Activities/ActivityRunner.h"
#include "Support/FakeActivity.h"
#include "Window/LauncherExit.h"
#include "Window/LauncherTimers.h"
#include "Window/OptionsCommand.h"
#include "Window/PlayController.h"
#include "Window/UpdateCommands.h"
#include "Window/UpdateControl.h"

namespace qx::test {

class FakeWindowParts final : public UpdateControl,
                              public LauncherTimers,
                              public LauncherExit,
                              public UpdateCommands::Host,
                              public UpdateCommands::Shell,
                              public PlayController::Shell,
                              public OptionsCommand::Shell {
 public:
  // UpdateControl
  bool IsUpdateRunning() const override { return updateRunning; }
  void ShutdownUpdate() override {
    calls.emplace_back("ShutdownUpdate");
    // The runner is shut down but kept, so FindUpdateActivity still returns it until DeleteUpdate.
    if (update) update->Shutdown();
    updateRunning = false;
  }
  // Reports success without setting updateRunning; a test that needs a running update sets the
  // field itself.
  bool RestartUpdate() override {
    calls.emplace_back("RestartUpdate");
    return true;
  }
  std::uint32_t GetUpdateStopReason() const override { return stopReason; }
  void SetUpdateStopReason(std::uint32_t reason) override {
    // Numbers are written in decimal, so reason 3 gives the line SetUpdateStopReason(3).
    calls.push_back("SetUpdateStopReason(" + std::to_string(reason) + ")");
    stopReason = reason;
  }

  // LauncherTimers
  void StopShutdownTimer() override { calls.emplace_back("StopShutdownTimer"); }
  void StopRetryTimer() override {
    calls.emplace_back("StopRetryTimer");
    // Stopping clears the flag, but StartRetryTimer does not set it: there the recorded line is
    // the only evidence.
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
    // The text is kept apart from the call list, which shows only ok or failed, and holds just the
    // latest message.
    openPortsMessage = message;
  }
  // Null before AddUpdateActivity and again after DeleteUpdate. The fake keeps ownership.
  ActivityRunner* FindUpdateActivity() const override { return update.get(); }
  ActivityRunner* AddUpdateActivity() override {
    calls.emplace_back("AddUpdateActivity");
    auto activity = std::make_unique<FakeActivity>(L"ActivityUpdate", updateRecord);
    // Read at this moment, so a test that wants the start refused must clear acceptStart before
    // the command adds the activity.
    activity->acceptStart = acceptStart;
    // A runner left from an earlier call is destroyed here, and pointers to it end with it. The
    // record is shared and goes on across runners.
    update = std::make_unique<ActivityRunner>(std::move(activity));
    return update.get();
  }
  void DeleteUpdate() override {
    calls.emplace_back("DeleteUpdate");
    update.reset();
  }

  // UpdateCommands::Shell
  void LoadInstallMode() override { calls.emplace_back("LoadInstallMode"); }
  std::unique_ptr<Action> CreateCleanupAction() override {
    calls.emplace_back("CreateCleanupAction");
    // Every cleanup action gets the same counter, which a test can still read after the action is
    // gone.
    return std::make_unique<FakeAction>(cleanupRuns);
  }
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override {
    // Part client with both flags set gives SetTargetIntegrityOption(client,add,save); with both
    // clear it gives SetTargetIntegrityOption(client,remove).
    calls.push_back("SetTargetIntegrityOption(" + part.ToUtf8() + (add ? ",add" : ",remove") + (save ? ",save)" : ")"));
  }
  bool RunOpenPortsElevated() override {
    calls.emplace_back("RunOpenPortsElevated");
    return true;
  }

  // PlayController::Shell
  bool IsIntegrityRecoveryShown() override { return false; }
  void ReleaseClientMutex() override { calls.emplace_back("ReleaseClientMutex"); }
  bool AcquireClientMutex() override {
    calls.emplace_back("AcquireClientMutex");
    return true;
  }

  // OptionsCommand::Shell
  bool IsTrayCompanionAllowed() override {
    // Unlike the other yes-or-no queries here, this one is recorded, so a test can tell whether
    // the command asked at all.
    calls.emplace_back("IsTrayCompanionAllowed");
    return trayAllowed;
  }
  void UpdateTrayStartupEntry() override { calls.emplace_back("UpdateTrayStartupEntry"); }
  void SendTrayCommand(const wchar_t* command) override {
    calls.push_back("SendTrayCommand(" + qx::String(command).ToUtf8() + ")");
  }
  void SetDownloadRateLimit(std::int32_t limit) override {
    calls.push_back("SetDownloadRateLimit(" + std::to_string(limit) + ")");
  }

  bool updateRunning = false;
  std::uint32_t stopReason = 0;
  bool retryRunning = false;
  bool acceptStart = true;
  bool trayAllowed = true;
  std::shared_ptr<std::atomic<int>> cleanupRuns = std::make_shared<std::atomic<int>>(0);
  std::vector<UpdateCommands::PageSettings> filled;
  qx::String openPortsMessage;
  std::shared_ptr<FakeActivity::Record> updateRecord = std::make_shared<FakeActivity::Record>();
  std::unique_ptr<ActivityRunner> update;
  std::vector<std::string> calls;
};

}  // namespace qx::test
