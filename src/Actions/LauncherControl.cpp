/*
 * Keeps the process-wide launcher control. Current() returns the object last given to SetCurrent,
 * or a shared silent one whose methods do nothing and answer 0 or false, so callers need no null
 * check.
 */
#include "Actions/LauncherControl.h"

#include <atomic>

namespace {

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

std::atomic<LauncherControl*> g_control{nullptr};

}  // namespace

LauncherControl& LauncherControl::Current() {
  static SilentControl silent;
  // Loaded once, so the null test and the dereference see the same pointer even if SetCurrent runs
  // between them.
  LauncherControl* control = g_control.load();
  return control != nullptr ? *control : silent;
}

// Only the pointer is kept: the caller must keep the object alive while it is current.
void LauncherControl::SetCurrent(LauncherControl* control) { g_control.store(control); }
