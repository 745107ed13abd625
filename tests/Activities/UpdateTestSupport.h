#pragma once
// What the update activity's tests share: a shell that records what the activity
// shows, and a fixture with its own preferences, game folder and headless window
// system, the shell installed and short pauses between download attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Activities/ActivityRunner.h"
#include "Actions/PageState.h"
#include "Activities/ActivityUpdate.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/WaitFor.h"
#include "Support/QuietSeams.h"

namespace qx::test {

// Each call as one text: "name|argument|argument...".
class RecordingShell : public qx::test::QuietSeams {
 public:
  void SetStatusMsg(const wchar_t* text, std::uint32_t type, std::int32_t link) override {
    Add(L"status", {std::to_wstring(type), Text(text), std::to_wstring(link)});
  }
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(std::uint32_t type, bool delayed) override {
    Add(L"button", {std::to_wstring(type), delayed ? L"delayed" : L"now"});
  }
  void FailedState(const wchar_t* text) override { Add(L"failed", {Text(text)}); }
  void LaunchButtonState(bool) override {}
  void CloseClientAlert() override { Add(L"close-client-alert", {}); }
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, std::int32_t link) override {
    Add(L"critical", {Text(title), Text(text), std::to_wstring(link)});
  }
  void CriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* hint, std::int32_t) override {
    Add(L"critical-box", {Text(title), Text(text), Text(hint)});
  }
  void WarningBox(const wchar_t* title, const wchar_t* text) override { Add(L"warning", {Text(title), Text(text)}); }
  void RestartLauncher(bool staged, const wchar_t* version) override {
    Add(L"restart", {staged ? L"staged" : L"plain", version ? Text(version) : L"(none)"});
  }
  void ScheduleRestartLauncher(std::uint32_t delay, bool staged, const wchar_t* version) override {
    Add(L"scheduled-restart", {std::to_wstring(delay), staged ? L"staged" : L"plain", Text(version)});
  }
  void ModifyShutdownTimer(std::uint32_t command) override { Add(L"shutdown-timer", {std::to_wstring(command)}); }
  std::int32_t GetLauncherMode() override { return mode.load(); }
  bool IsTrayCompanionAllowed() override { return false; }
  void SendTrayCommand(const wchar_t* command, std::int32_t, const wchar_t*) override { Add(L"tray", {Text(command)}); }
  void CloseLauncher(std::uint32_t word) override { Add(L"close", {std::to_wstring(word)}); }
  void SetDynContHtml(const wchar_t* html) override { Add(L"news", {Text(html)}); }

  std::vector<std::wstring> Calls() const {
    std::lock_guard guard(pvt_lock);
    return pvt_calls;
  }
  // The calls whose text begins with the prefix.
  std::vector<std::wstring> CallsOf(const std::wstring& prefix) const {
    std::vector<std::wstring> found;
    for (const std::wstring& call : Calls())
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }
  void Clear() {
    std::lock_guard guard(pvt_lock);
    pvt_calls.clear();
  }
  bool Has(const std::wstring& call) const {
    const auto calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // The launcher's mode the activity is told (0 normal, 3 background).
  std::atomic<std::int32_t> mode{0};

 private:
  static std::wstring Text(const wchar_t* text) { return text ? text : L""; }
  void Add(const std::wstring& name, const std::vector<std::wstring>& args) {
    std::wstring call = name;
    for (const std::wstring& arg : args) call += L"|" + arg;
    std::lock_guard guard(pvt_lock);
    pvt_calls.push_back(call);
  }

  mutable std::mutex pvt_lock;
  std::vector<std::wstring> pvt_calls;
};

class UpdateActivityTest : public PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    auto system = std::make_unique<qx::platform::HeadlessWindowSystem>();
    pvt_previousSystem = qx::platform::WindowSystem::Install(std::move(system));
    shell.Install();
    pvt_previousDelay = ActivityUpdate::GetRetryDelay();
    ActivityUpdate::SetRetryDelay(std::chrono::milliseconds(1));
    Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content
  }
  void TearDown() override {
    ActivityUpdate::SetRetryDelay(pvt_previousDelay);
    qx::test::QuietSeams::Uninstall();
    qx::platform::WindowSystem::Install(std::move(pvt_previousSystem));
    PreferencesTest::TearDown();
  }

  // The text of a localized id, as the activity shows it.
  static std::wstring Text(const wchar_t* id) {
    return utils::LocalizedResources::Instance().GetText(id, L"en", L"en");
  }
  // Runs the activity until its run ends by itself (bounded).
  static bool RunToEnd(ActivityRunner& runner, std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (!runner.Start()) return false;
    return WaitFor([&] { return !runner.IsRunning(); }, limit);
  }
  std::wstring LogText() const {
    std::wstring text;
    for (const std::wstring& line : log.Texts()) text += line + L"\n";
    return text;
  }

  RecordingShell shell;

 private:
  std::unique_ptr<qx::platform::WindowSystem> pvt_previousSystem;
  std::chrono::milliseconds pvt_previousDelay{};
};

}  // namespace qx::test
