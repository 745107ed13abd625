#pragma once
// The window's services as the application answers them: the run's exit code and
// mode, the statistics' installation id, the update activity over the process's
// statistics and torrent session, the torrent session's download limit, the
// integrity requests, the timer queue's one-shot timers, the idle-shutdown and
// retry timers, the client mutex, the launcher's restart and the tray companion.
// The preferences and the game description are answered by the window's services
// themselves.
#include <cstdint>
#include <memory>

#include "Window/LauncherWndServices.h"

class LauncherAppServices : public LauncherWndServices {
 public:
  void SetDownloadRateLimit(std::int32_t limit) override;
  void SetExitCode(std::uint32_t word) override;
  std::int32_t GetLauncherMode() override;
  qx::String GetInstallationId() override;
  UpdateStatistics* Statistics() override;
  std::unique_ptr<Activity> CreateUpdateActivity() override;
  PageState& DynamicContentPage() override;
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override;

  bool StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure) override;
  void StopShutdownTimer(MainWindowControl& window) override;
  void ModifyShutdownTimer(MainWindowControl& window, std::uint32_t command) override;
  void OnShutdownTimerExpired(MainWindowControl& window, bool finalPhase) override;
  void StartRetryTimer(MainWindowControl& window) override;
  void StopRetryTimer(MainWindowControl& window) override;
  void OnRetryTimerExpired(MainWindowControl& window) override;
  bool IsRetryTimerRunning() override { return pvt_retryTimer != 0; }

  void ReleaseClientMutex() override;
  bool AcquireClientMutex() override;
  void RestartLauncher(MainWindowControl& window, bool filesStaged, const wchar_t* version) override;
  bool TakeLauncherUpdateFailure() override;

  bool IsTrayCompanionAllowed() override;
  void UpdateTrayStartupEntry() override;
  void SendTrayCommand(const wchar_t* command) override;

 private:
  // The idle period, or the final 10 seconds with the page's shutdown message;
  // restartOnly does nothing unless a timer runs, and logs nothing.
  void pvt_StartShutdownTimer(MainWindowControl& window, bool restartOnly, bool finalPhase);
  void pvt_StopShutdownTimer(MainWindowControl& window, bool quiet);
  bool pvt_IsIdleShutdownAllowed(const MainWindowControl& window);
  void pvt_StopRetryTimer(bool quiet);

  // The idle-shutdown timer's handle; 0 when none runs. UI thread only.
  std::uint64_t pvt_idleTimer = 0;
  // The retry timer's handle; 0 when none runs. UI thread only.
  std::uint64_t pvt_retryTimer = 0;
  // The last restart of the launcher failed: the update counts as failed even to an
  // idle end that was due before the page showed it. UI thread only.
  bool pvt_restartFailed = false;
  // The launcher has restarted itself: the run ends as a self restart, whatever idle
  // end was posted while the restart worked. UI thread only.
  bool pvt_restarted = false;
  // TakeLauncherUpdateFailure has answered. UI thread only.
  bool pvt_updateFailureTaken = false;
};
