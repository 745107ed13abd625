#pragma once
// The launcher's main window on the headless window system, with stand-ins for
// the services it reads, for tests of the posts, the page bridge and the window.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/qxNamedMutex.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/FakeActivity.h"
#include "Support/ScopedPreferences.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageOptions.h"
#include "Window/qxPostCmd.h"

namespace qx::test {

class FakeServices : public LauncherWndServices {
 public:
  struct Timer {
    std::uint32_t delayMs;
    std::function<void()> procedure;
  };

  std::optional<qx::String> GetCustomerSupportLink(std::int32_t kind) override;
  std::int32_t GetDisplayScaling() override { return displayScaling; }
  std::int32_t GetWindowScaling() override { return windowScaling; }
  void SetWindowScaling(std::int32_t step) override { windowScaling = step; }
  std::int32_t GetDisplayAutoUpdate() override { return displayAutoUpdate; }
  qx::String BuildContentList() override { return contentList; }
  bool IsIntegrityRecoveryShown() override { return recoveryShown; }
  std::int32_t GetLauncherMode() override { return mode; }
  qx::String GetInstallationId() override { return installationId; }
  UpdateStatistics* Statistics() override { return statistics; }
  qx::String GetSlidesFolder() override { return slidesFolder; }
  bool IsTrayCompanionAllowed() override { return trayAllowed; }
  std::unique_ptr<Activity> CreateUpdateActivity() override;
  std::unique_ptr<Activity> CreateDynamicContentActivity(const wchar_t* url) override;
  std::unique_ptr<Action> CreateCleanupAction() override;
  bool StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure) override;
  void StopShutdownTimer(MainWindowControl&) override { ++shutdownTimerStops; }
  void StopRetryTimer(MainWindowControl&) override { ++retryTimerStops; }
  void SetExitCode(std::uint32_t word) override { exitCode = word; }
  void OnPlay(QXLauncherWnd& window, const qx::http::PostCmd& command) override;
  void OnChangeOptions(QXLauncherWnd& window, const PageOptions& options) override;
  void StartRetryTimer(MainWindowControl&) override { ++retryTimerStarts; }
  bool IsRetryTimerRunning() override { return retryTimerRunning; }
  // The client mutex is the real named one; the hand-over is recorded.
  void ReleaseClientMutex() override;
  bool AcquireClientMutex() override;
  void RestartLauncher(MainWindowControl&, bool filesStaged, const wchar_t* version) override;
  bool TakeLauncherUpdateFailure() override { return std::exchange(launcherUpdateFailed, false); }
  void UpdateTrayStartupEntry() override { ++trayEntryUpdates; }
  void SendTrayCommand(const wchar_t* command) override { trayCommands.emplace_back(command); }
  void SetDownloadRateLimit(std::int32_t limit) override { rateLimits.push_back(limit); }
  void LoadInstallMode() override { ++installModeLoads; }
  bool RunOpenPortsElevated() override {
    ++openPortsRuns;
    return openPortsResult;
  }
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override;

  // The anchor the support-link kinds 1 to 3 give while a support URL is set.
  static qx::String LinkFor(const qx::String& url);

  qx::String supportUrl;
  std::int32_t displayScaling = 1;
  std::int32_t windowScaling = 0;
  std::int32_t displayAutoUpdate = 1;
  qx::String contentList = L"{\"content\":{}}";
  bool recoveryShown = false;
  std::int32_t mode = 0;
  qx::String installationId = L"INSTALL-ID";
  // The statistics the window's commands report to: none unless a test gives its own.
  UpdateStatistics* statistics = nullptr;
  qx::String slidesFolder = L"slides";
  // The download limits given to the torrent session, in order.
  std::vector<std::int32_t> rateLimits;
  bool trayAllowed = true;
  std::vector<Timer> timers;
  std::uint32_t exitCode = 0;
  // The commands a RecordingCommandCreator made.
  std::vector<qx::http::PostCmd> commands;

  // Activities: made only while allowed; the records outlive them.
  bool makeUpdateActivity = true;
  // This run is a previous launcher put back after its successor failed (answered once).
  bool launcherUpdateFailed = false;
  bool makeDynamicContentActivity = true;
  bool acceptActivityStart = true;
  std::vector<std::shared_ptr<FakeActivity::Record>> activities;
  FakeActivity* lastActivity = nullptr;
  std::shared_ptr<std::atomic<int>> cleanupRuns = std::make_shared<std::atomic<int>>(0);
  int cleanupActionsMade = 0;

  int shutdownTimerStops = 0;
  int retryTimerStops = 0;
  std::vector<qx::http::PostCmd> plays;
  bool throwOnPlay = false;  // a failing play handler
  // The window's own play and options work runs after the command is recorded.
  bool realPlay = false;
  bool realOptions = false;
  int retryTimerStarts = 0;
  bool retryTimerRunning = false;
  // "release", "acquired" or "refused", in order.
  std::vector<std::string> clientMutexSteps;
  std::unique_ptr<ipc::NamedMutex> clientMutex;
  struct Restart {
    bool filesStaged;
    std::optional<qx::String> version;
    bool operator==(const Restart&) const = default;
  };
  std::vector<Restart> restarts;
  int trayEntryUpdates = 0;
  std::vector<qx::String> trayCommands;
  // The integrity requests change the preferences' options as the real setter does.
  bool applyIntegrityRequests = false;
  std::vector<PageOptions> optionChanges;
  int installModeLoads = 0;
  int openPortsRuns = 0;
  bool openPortsResult = true;
  struct IntegrityRequest {
    qx::String part;
    bool add;
    bool save;
    bool operator==(const IntegrityRequest&) const = default;
  };
  std::vector<IntegrityRequest> integrityRequests;
};

// Turns every post into a command that carries the address and the body (and
// no index, so the window handles none), and records it in the installed
// FakeServices.
class RecordingCommandCreator : public qx::http::PostCmdCreator {
 public:
  std::int32_t GetCommandIndex(const wchar_t*) const override { return -1; }
  const wchar_t* GetUrlPrefix() const override { return L"irv_launcher:"; }
  qx::http::PostCmd* CreatePostCmd(const wchar_t* url, const std::string& body) override;
};

// The headless window system and services installed for as long as it lives,
// the main window made on demand, and the preferences the window changed put
// back when it goes. Test fixtures derive from it.
class HeadlessWindowHarness {
 protected:
  static constexpr const wchar_t* kPageUrl = L"res://altv_launcher/htm/test/window.htm";

  HeadlessWindowHarness();
  virtual ~HeadlessWindowHarness();

  // The main window, made the application's main window, its page loaded and
  // complete unless told otherwise.
  QXLauncherWnd& MakeWindow(bool complete = true);
  void CompletePage(const std::wstring& width = L"800px", const std::wstring& height = L"580px");

  platform::HeadlessWindowSystem& System() { return *pvt_system; }
  platform::HeadlessFrameWindow& Frame();
  platform::HeadlessHtmlView& View();
  // Handles every message posted so far (and those they post).
  void Pump() { pvt_system->Loop().RunPending(); }

  // The calls of the page, without the content-list refreshes that some operations make first
  // and the acknowledgements of arrived commands.
  std::vector<platform::HeadlessHtmlView::Call> PageCalls();
  // The messages the main window received, in order.
  std::vector<QXMessage> Received(std::uint32_t message) const;

  FakeServices* services;
  std::unique_ptr<QXLauncherWnd> window;
  std::vector<QXMessage> received;

 private:
  ScopedPreferences pvt_preferences;
  platform::HeadlessWindowSystem* pvt_system;
  std::unique_ptr<platform::WindowSystem> pvt_previousSystem;
  std::unique_ptr<LauncherWndServices> pvt_previousServices;
};

class HeadlessWindowTest : public ::testing::Test, protected HeadlessWindowHarness {};

}  // namespace qx::test

namespace qx::platform {
// Prints page calls in failure messages.
void PrintTo(const HeadlessHtmlView::Call& call, std::ostream* out);
}  // namespace qx::platform
