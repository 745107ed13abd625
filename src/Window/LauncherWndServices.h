#pragma once
// What the main window and the post functions need from other parts of the
// launcher: the preferences, the game description, the dynamic-content activity,
// the launcher's clean-up action and the play and options commands (answered here
// for real), and the application's mode, exit code and client mutex, the
// statistics' installation id, the update activity (which reports to the
// application's statistics and downloads through its torrent session), the torrent
// session's download limit, the tray companion, the timer queue and the timers,
// the restart, the open-ports run and the integrity request, which have plain
// stand-ins here until the application installs a subclass that answers for real.
// The install-mode slides are the window's own work. Tests
// install their own.
// GetCustomerSupportLink and StartOneShotTimer are called from any thread (the
// post functions); the rest on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Activities/LauncherEvent.h"
#include "Base/qxString.h"

class Action;
class Activity;
class MainWindowControl;
class PageState;
class QXLauncherWnd;
class UpdateStatistics;
struct PageOptions;
namespace qx::http {
struct PostCmd;
}

class LauncherWndServices {
 public:
  virtual ~LauncherWndServices() = default;

  // Preferences (each read under the preferences lock).
  // The customer-support anchor for support-link kinds 1 to 3; none without a support address.
  virtual std::optional<qx::String> GetCustomerSupportLink(std::int32_t kind);
  virtual std::int32_t GetDisplayScaling();
  virtual std::int32_t GetWindowScaling();
  // Changes the setting in memory only.
  virtual void SetWindowScaling(std::int32_t step);
  virtual std::int32_t GetDisplayAutoUpdate();

  // Game description.
  virtual qx::String BuildContentList();
  virtual bool IsIntegrityRecoveryShown();

  // The word the application ends with (the close commands set it).
  virtual void SetExitCode(std::uint32_t word);

  // The application's mode (0 normal, 3 background, ...).
  virtual std::int32_t GetLauncherMode();
  // The statistics' installation id; empty without the application.
  virtual qx::String GetInstallationId();
  // The statistics the window's commands and its sleep watchdog report to; null
  // (nothing reported) without the application. Called from any thread.
  virtual UpdateStatistics* Statistics();
  // Counts the event in Statistics(), when there are any.
  void CountStatistics(const LauncherEvent& event);
  // The install-mode slides' folder, handed to the page with the slides.
  virtual qx::String GetSlidesFolder();
  virtual bool IsTrayCompanionAllowed();

  // Activities and actions the window owns: the update (the stand-in makes none:
  // the application owns the torrent session it needs), the fetch of the dynamic
  // content at an address, and the launcher part's clean-up of leftover ".killme"
  // files. Null: none can be made, nothing starts.
  virtual std::unique_ptr<Activity> CreateUpdateActivity();
  virtual std::unique_ptr<Activity> CreateDynamicContentActivity(const wchar_t* url);
  // The page the dynamic content is handed to (the stand-in's shows nothing).
  virtual PageState& DynamicContentPage();
  virtual std::unique_ptr<Action> CreateCleanupAction();

  // The application's timer queue: runs the procedure once after the delay, on
  // a timer thread. False when the timer cannot be made.
  virtual bool StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure);
  // The idle-shutdown and retry timers of the window.
  virtual void StopShutdownTimer(MainWindowControl& window);
  virtual void StopRetryTimer(MainWindowControl& window);
  // The idle-shutdown timer's command (0 stop, 1 restart when running, 2 start
  // when none runs, 3 start) and its expiry (finalPhase: the last 10 seconds
  // have passed). The stand-ins keep no timer.
  virtual void ModifyShutdownTimer(MainWindowControl& window, std::uint32_t command);
  virtual void OnShutdownTimerExpired(MainWindowControl& window, bool finalPhase);

  // The retry timer of the window: (re)started after a failed update, stopped,
  // and its expiry. The stand-ins keep no timer.
  virtual void StartRetryTimer(MainWindowControl& window);
  virtual void OnRetryTimerExpired(MainWindowControl& window);
  virtual bool IsRetryTimerRunning();

  // The play command (starts the game client) and the options dialog's values:
  // the window's own work unless replaced.
  virtual void OnPlay(QXLauncherWnd& window, const qx::http::PostCmd& command);
  virtual void OnChangeOptions(QXLauncherWnd& window, const PageOptions& options);
  // The torrent session's download limit in bytes per second (0: none), applied at
  // once when the player changes it. The stand-in has no session.
  virtual void SetDownloadRateLimit(std::int32_t limit);
  // The client mutex, let go just before the game client starts and taken back
  // when it has ended (false: another process still holds it).
  virtual void ReleaseClientMutex();
  virtual bool AcquireClientMutex();
  // Stops the activities, swaps in a staged launcher when filesStaged, starts the
  // launcher again (with "-commit" and the version when one is given) and ends this one.
  virtual void RestartLauncher(MainWindowControl& window, bool filesStaged, const wchar_t* version);
  // Once per run: true when this run is a previous launcher started again because the
  // new one failed at its start. The load command then shows the failed update
  // instead of starting one.
  virtual bool TakeLauncherUpdateFailure();
  // The tray companion: its start-up entry follows the automatic-update setting,
  // and a command is sent to it.
  virtual void UpdateTrayStartupEntry();
  virtual void SendTrayCommand(const wchar_t* command);
  // The load command's first step: shows the install-mode slides when they are on and usable.
  virtual void LoadInstallMode();
  // Runs the firewall operation in a copy of the program, as the player, and waits for
  // it; true when it succeeded.
  virtual bool RunOpenPortsElevated();
  // Asks for (or withdraws) the integrity check of a part; save writes the
  // preferences. Called without the preferences lock.
  virtual void SetTargetIntegrityOption(const qx::String& part, bool add, bool save);

  // The process's services: the installed ones, else the stand-ins.
  static LauncherWndServices& Current();
  // Returns the ones replaced. Install before worker threads start.
  static std::unique_ptr<LauncherWndServices> Install(std::unique_ptr<LauncherWndServices> services);
};
