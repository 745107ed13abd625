#pragma once
// The page and the launcher control as tests stand them in: every call does
// nothing, so a recorder overrides only what it records. A test installs one in
// both seams and puts the silent ones back when it ends.
#include <cstdint>

#include "Actions/LauncherControl.h"
#include "Actions/PageState.h"

namespace qx::test {

class QuietPage : public PageState {
 public:
  void SetStatusMsg(const wchar_t*, std::uint32_t, std::int32_t) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(std::uint32_t, bool) override {}
  void FailedState(const wchar_t*) override {}
  void LaunchButtonState(bool) override {}
  void SetApplicationIcon(std::uint32_t) override {}
  void CloseClientAlert() override {}
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void SetDynCont(const wchar_t*) override {}
  void SetDynContHtml(const wchar_t*) override {}
  void CriticalError(const wchar_t*, const wchar_t*, std::int32_t) override {}
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t*, std::int32_t) override {}
  void WarningBox(const wchar_t*, const wchar_t*) override {}
};

class QuietControl : public LauncherControl {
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

// A recorder of both: override what the test looks at.
class QuietSeams : public QuietPage, public QuietControl {
 public:
  void Install() {
    PageState::SetCurrent(this);
    LauncherControl::SetCurrent(this);
  }
  static void Uninstall() {
    PageState::SetCurrent(nullptr);
    LauncherControl::SetCurrent(nullptr);
  }
};

}  // namespace qx::test
