#pragma once
// What the main window and the post functions need from parts of the launcher
// that are built on top of them: the preferences, the game description, the
// statistics, the tray companion, the activities, the timer queue and the page
// command handlers. Each has a plain stand-in here; the parts install a
// subclass that answers for real. GetCustomerSupportLink and StartOneShotTimer
// are called from any thread (the post functions); the rest on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Base/qxString.h"

class QXLauncherWnd;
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

  // The application's mode (0 normal, 3 background, ...).
  virtual std::int32_t GetLauncherMode();
  virtual qx::String GetInstallationId();
  // The install-mode slides' folder, handed to the page with the slides.
  virtual qx::String GetSlidesFolder();
  virtual bool IsTrayCompanionAllowed();

  // Activities: whether the update runs; its state text for the log (none without an update activity).
  virtual bool IsUpdateRunning();
  virtual std::optional<qx::String> GetUpdateStateText();

  // The application's timer queue: runs the procedure once after the delay, on
  // a timer thread. False when the timer cannot be made.
  virtual bool StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure);

  // Page commands, the exit question, closing and dynamic content. The window
  // frees the command after the call.
  virtual void OnPostCmd(QXLauncherWnd& window, const qx::http::PostCmd& command);
  virtual void OnExitCommand(QXLauncherWnd& window);
  // Before the window closes with the exit-code word: stop the activities, report.
  virtual void OnCloseLauncher(QXLauncherWnd& window, std::uint32_t exitCode);
  virtual void OnSetDynCont(QXLauncherWnd& window, const wchar_t* url);

  // The process's services: the installed ones, else the stand-ins.
  static LauncherWndServices& Current();
  // Returns the ones replaced. Install before worker threads start.
  static std::unique_ptr<LauncherWndServices> Install(std::unique_ptr<LauncherWndServices> services);

 private:
  std::int32_t pvt_windowScaling = 0;
};
