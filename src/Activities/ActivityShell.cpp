/*
 * Keeps one process-wide pointer to the application's shell and answers each request for it with a
 * usable object. While the pointer is null, callers get a silent shell whose calls do nothing, so
 * an activity can report without testing for a window.
 */
#include "Activities/ActivityShell.h"

#include <atomic>

namespace {

class SilentShell : public ActivityShell {
 public:
  void SetStatusMsg(const wchar_t*, std::uint32_t, std::int32_t) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(std::uint32_t, bool) override {}
  void FailedState(const wchar_t*) override {}
  void LaunchButtonState(bool) override {}
  void CloseClientAlert() override {}
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void CriticalError(const wchar_t*, const wchar_t*, std::int32_t) override {}
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t*, std::int32_t) override {}
  void WarningBox(const wchar_t*, const wchar_t*) override {}
  void RestartLauncher(bool, const wchar_t*) override {}
  void ScheduleRestartLauncher(std::uint32_t, bool, const wchar_t*) override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  std::int32_t GetLauncherMode() override { return 0; }
  bool IsTrayCompanionAllowed() override { return false; }
  void SendTrayCommand(const wchar_t*, std::int32_t, const wchar_t*) override {}
};

// Not owned: whoever installs a shell must keep it alive while it is current.
std::atomic<ActivityShell*> g_shell{nullptr};

}  // namespace

ActivityShell& ActivityShell::Current() {
  static SilentShell silent;
  // Loaded once, so a concurrent SetCurrent cannot null the pointer between the test and the use.
  ActivityShell* shell = g_shell.load();
  return shell != nullptr ? *shell : silent;
}

void ActivityShell::SetCurrent(ActivityShell* shell) { g_shell.store(shell); }
