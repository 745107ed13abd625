#pragma once
// A launcher control that records what a run asks of the launcher, each request
// as one text ("name|argument|..."), and answers the questions (the mode, whether
// the tray companion may be told) as the test sets them. Any thread may call.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Actions/Run/LauncherControl.h"

namespace qx::test {

class RecordingControl : public LauncherControl {
 public:
  void RestartLauncher(bool staged, const wchar_t* version) override {
    Add(L"restart|" + Staged(staged) + L"|" + (version != nullptr ? version : L"(none)"));
  }
  void ScheduleRestartLauncher(std::uint32_t delayMs, bool staged, const wchar_t* version) override {
    Add(L"scheduled-restart|" + std::to_wstring(delayMs) + L"|" + Staged(staged) + L"|" + Text(version));
  }
  void RestartRetryTimer() override { Add(L"retry-timer"); }
  void ModifyShutdownTimer(std::uint32_t command) override { Add(L"shutdown-timer|" + std::to_wstring(command)); }
  void CloseLauncher(std::uint32_t word) override { Add(L"close|" + std::to_wstring(word)); }
  std::int32_t GetLauncherMode() override { return mode.load(); }
  bool IsTrayCompanionAllowed() override { return trayAllowed.load(); }
  void SendTrayCommand(const wchar_t* command, std::int32_t launcherMode, const wchar_t* argument) override {
    Add(L"tray|" + Text(command) + L"|" + std::to_wstring(launcherMode) + L"|" + Text(argument));
  }
  std::uintptr_t MainWindowHandle() override { return 0; }

  std::vector<std::wstring> Requests() const {
    std::lock_guard guard(pvt_lock);
    return pvt_requests;
  }

  std::atomic<std::int32_t> mode{0};
  std::atomic<bool> trayAllowed{false};

 private:
  static std::wstring Text(const wchar_t* text) { return text != nullptr ? text : L""; }
  static std::wstring Staged(bool staged) { return staged ? L"staged" : L"plain"; }
  void Add(std::wstring request) {
    std::lock_guard guard(pvt_lock);
    pvt_requests.push_back(std::move(request));
  }

  mutable std::mutex pvt_lock;
  std::vector<std::wstring> pvt_requests;
};

}  // namespace qx::test
