#pragma once
// What the update activity's tests share: a shell that records what the activity
// shows, a sample game with its update service, and a fixture with its own
// preferences, game folder, torrent session and headless window system, the shell
// installed and short pauses between download attempts, its runs reporting to a
// statistics collector of its own (and one whose session listens on a port of its own).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Actions/Cleanup/ProtectedFiles.h"
#include "Actions/Run/PageState.h"
#include "Activities/ActivityRunner.h"
#include "Activities/ActivityUpdate.h"
#include "Activities/CollectorStatistics.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/ChildProcess.h"
#include "Support/LoopbackPeer.h"
#include "Support/LoopbackSessionOptions.h"
#include "Support/QuietSeams.h"
#include "Support/OwnStatistics.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"
#include "Torrent/Torrents.h"

namespace qx::test {

// Each call as one text: "name|argument|argument...".
class RecordingShell : public qx::test::QuietSeams {
 public:
  void SetStatusMsg(const wchar_t* text, STATUS_TYPE type, SUPPORT_LINK link) override {
    Add(L"status", {std::to_wstring(type), Text(text), std::to_wstring(link)});
  }
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(PROGRESS_BUTTON type, bool delayed) override {
    Add(L"button", {std::to_wstring(type), delayed ? L"delayed" : L"now"});
  }
  void FailedState(const wchar_t* text) override { Add(L"failed", {Text(text)}); }
  void LaunchButtonState(bool) override {}
  void CloseClientAlert() override { Add(L"close-client-alert", {}); }
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK link) override {
    Add(L"critical", {Text(title), Text(text), std::to_wstring(link)});
  }
  void CriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* hint, SUPPORT_LINK) override {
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

// A sample game of two versions (its first version installed, the expected trees and
// the repository) made in a folder of its own, with the local update service serving
// it; made once for a suite.
class SampleGame {
 public:
  // The size of the game's files, and the service's options.
  explicit SampleGame(const std::string& size, const std::vector<std::string>& serviceOptions = {})
      : pvt_service(Repository(pvt_folder), serviceOptions) {
    ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH, {"--output", Path().string(), "--service-url", pvt_service.Url(""),
                                                  "--versions", "2", "--size", size, "--volume-size", "65536"});
    maker.ReadAll(std::chrono::minutes(5));
    const auto status = maker.Wait(std::chrono::minutes(5));
    pvt_made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

  bool Made() const { return pvt_made; }
  std::filesystem::path Path() const { return pvt_folder.Path() / "sample"; }
  UpdateServiceProcess& Service() { return pvt_service; }

 private:
  static std::filesystem::path Repository(const TempDir& folder) {
    const std::filesystem::path repository = folder.Path() / "sample" / "repository";
    std::filesystem::create_directories(repository);
    return repository;
  }

  TempDir pvt_folder;
  UpdateServiceProcess pvt_service;
  bool pvt_made = false;
};
// The answer that updates "client" from 1.0 to 1.1 with the items of its volumes.
inline std::string ClientUpdateAnswer(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
         "<parts><part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"0\"/>"
         "<part name=\"content\" latest=\"1\"/></parts>"
         "<version_from>1.0</version_from><version_to>1.1</version_to><content>" +
         items + "</content></patch>";
}

class UpdateActivityTest : public OwnPreferencesTest {
 protected:
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    auto system = std::make_unique<qx::platform::HeadlessWindowSystem>();
    pvt_previousSystem = qx::platform::WindowSystem::Install(std::move(system));
    Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content
  }
  void TearDown() override {
    qx::platform::WindowSystem::Install(std::move(pvt_previousSystem));
    OwnPreferencesTest::TearDown();
  }

  // An update run whose failed attempts are retried at once, paced by the fixture.
  std::unique_ptr<ActivityUpdate> NewUpdate(const qx::String& diffFolder = qx::String()) {
    return std::make_unique<ActivityUpdate>(statistics, shell, shell, protectedNames, torrentSession,
                                            preferences.Ref(), Paths(), diffFolder, pacing);
  }

  // Every part of the chain at the version, and the patch folder as the start-up makes it.
  void InstalledAt(const wchar_t* version) {
    auto prefs = Prefs();
    for (const wchar_t* part : {L"launcher", L"client", L"content"}) prefs->SetValue(part, version);
    std::filesystem::create_directories(dir.Path() / "Updates");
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
  // The runs report to the test's own collector.
  OwnStatistics ownStatistics;
  CollectorStatistics statistics{ownStatistics.collector};
  // The session the fixture's runs download through: nothing beyond the machine.
  qx::ptp::Torrents torrentSession{LoopbackSessionOptions()};
  // How the fixture's runs wait on their sources: no pause between attempts.
  FetchPacing pacing{.retryDelay = std::chrono::milliseconds(1)};
  // The update files' names the fixture's runs protect from the clearing.
  ProtectedFiles protectedNames;

 private:
  std::unique_ptr<qx::platform::WindowSystem> pvt_previousSystem;
};

// The same with the session listening on a free port of the loopback.
class UpdateTorrentActivityTest : public UpdateActivityTest {
 protected:
  void SetUp() override {
    UpdateActivityTest::SetUp();
    Prefs()->SetTorrentPort(FreeLoopbackPort());
  }
  void TearDown() override {
    torrentSession.Shutdown();
    UpdateActivityTest::TearDown();
  }
};

}  // namespace qx::test
