#pragma once
// What the update's actions and activities ask of the launcher itself: its
// restart, its timers, its mode, its end and the tray companion. The window layer
// sits above them, so the application gives the real control to the activities it
// makes, and an update run hands it to its actions through their context. Any
// thread may call.
#include <cstdint>

// What ModifyShutdownTimer asks of the idle-shutdown timer.
enum SHUTDOWN_TIMER_COMMAND : std::uint32_t {
  SHUTDOWN_TIMER_STOP = 0,
  // Starts its period again, only when it runs.
  SHUTDOWN_TIMER_RESTART = 1,
  // Starts it unless it runs already.
  SHUTDOWN_TIMER_START_IF_STOPPED = 2,
  SHUTDOWN_TIMER_START = 3,
};

class LauncherControl {
 public:
  virtual ~LauncherControl() = default;

  // Asks the window to restart the launcher; filesStaged commits staged files first.
  virtual void RestartLauncher(bool filesStaged, const wchar_t* version) = 0;
  virtual void ScheduleRestartLauncher(std::uint32_t delayMs, bool filesStaged, const wchar_t* version) = 0;
  virtual void RestartRetryTimer() = 0;
  virtual void ModifyShutdownTimer(std::uint32_t command) = 0;
  // Asks the main window to close with the exit-code word (the check-updates run).
  virtual void CloseLauncher(std::uint32_t exitCode) = 0;

  // The launcher's mode (0 normal, 2 check updates, 3 background) and the tray companion.
  virtual std::int32_t GetLauncherMode() = 0;
  virtual bool IsTrayCompanionAllowed() = 0;
  virtual void SendTrayCommand(const wchar_t* command, std::int32_t mode, const wchar_t* argument) = 0;

  // The main window's handle as code loaded at run time gets it; 0 when there is none.
  virtual std::uintptr_t MainWindowHandle() = 0;
};

// A control that drops every request: what an action made outside a run asks,
// and the base of recorders that override only what they look at.
class SilentControl : public LauncherControl {
 public:
  void RestartLauncher(bool, const wchar_t*) override {}
  void ScheduleRestartLauncher(std::uint32_t, bool, const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  void CloseLauncher(std::uint32_t) override {}
  std::int32_t GetLauncherMode() override { return 0; }
  bool IsTrayCompanionAllowed() override { return false; }
  void SendTrayCommand(const wchar_t*, std::int32_t, const wchar_t*) override {}
  std::uintptr_t MainWindowHandle() override { return 0; }
};
