// The update activity against the local update service with answers made here:
// the stages of a run, the downloads with their attempts and resume, the stop in
// the middle of a download, and the refused start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Actions/Fetch/FetchRun.h"
#include "Activities/UpdateTestSupport.h"
#include "Base/ExitCode.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxContentTexts.h"
#include "Platform/Text.h"
#include "Support/RecordingControl.h"
#include "Support/RecordingStatistics.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateActivityTest;
using qx::test::UpdateServiceProcess;
using qx::test::WaitFor;

constexpr std::size_t kVolumeSize = 40000;

std::string VolumeBytes(char seed) {
  std::string bytes(kVolumeSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// Every part of the chain is at its newest version.
const std::string kUpToDateAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>content</target><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/><part name=\"content\" latest=\"1\"/>"
    "</parts></patch>";

// "client" from 1.0 to 1.1 in one package of two volumes under base; with torrents,
// each volume also names its torrent file.
std::string ClientStep(const std::string& base, bool torrents = false) {
  std::string items;
  for (const char* name : {"pkg.qxpkg.001", "pkg.qxpkg.002"}) {
    const std::string url = base + "/patches/" + name;
    items += std::string("<item patchid=\"p\"><name>") + name + "</name><size>" + std::to_string(kVolumeSize) +
             "</size>" + (torrents ? "<torrent>" + url + ".torrent</torrent>" : std::string()) +
             "<http name=\"local\">" + url + "</http></item>";
  }
  return qx::test::ClientUpdateAnswer(items);
}

class UpdateRunTest : public UpdateActivityTest {
 protected:
  void SetUp() override {
    UpdateActivityTest::SetUp();
    InstalledAt(L"1.0");
    Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  }

  void Serve(const std::string& answer, const std::vector<std::string>& options = {}) {
    root.WriteFile("query", answer);
    root.WriteFile("patches/pkg.qxpkg.001", VolumeBytes('a'));
    root.WriteFile("patches/pkg.qxpkg.002", VolumeBytes('b'));
    service = std::make_unique<UpdateServiceProcess>(root.Path(), options);
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/query").c_str()));
  }
  // The attempt numbers logged for a volume, in order.
  std::vector<int> Attempts(const std::string& name) const {
    std::vector<int> attempts;
    const std::wstring file = L"file: \"" + std::wstring(name.begin(), name.end()) + L"\"";
    for (const std::wstring& line : log.Texts()) {
      if (line.rfind(L"send http request(attempt: ", 0) == 0 && line.find(file) != std::wstring::npos)
        attempts.push_back(std::stoi(line.substr(27)));
    }
    return attempts;
  }
  fs::path PatchFolder() const { return dir.Path() / "Updates"; }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> service;
};

TEST_F(UpdateRunTest, AnUpToDateAnswerGoesThroughEveryStageToTheCompletion) {
  struct Case {
    const char* name;
    bool clientPresent;
    std::wstring button;  // the progress button at the end
  };
  const Case cases[] = {{"client present", true, L"button|0|now"}, {"client missing", false, L"button|4|now"}};
  Serve(kUpToDateAnswer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.Path() / "altivane");
    if (c.clientPresent) dir.WriteFile("altivane", "client");
    // A stale non-part folder and a file go; the kept part folders stay.
    dir.WriteFile("UpdatesData/client/update.xml", "kept");
    dir.WriteFile("UpdatesData/stale/left.bin", "old");
    dir.WriteFile("UpdatesData/Client/case.bin", "old");
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner));

    const std::wstring text = LogText();
    std::size_t at = 0;
    for (const wchar_t* line : {L"Start update process", L"Clear directory with updates data",
                                L"Obtain patch information...", L"Update complete. part: \"content\"",
                                L"Clear old update files", L"Update complete\n"}) {
      const std::size_t found = text.find(line, at);
      ASSERT_NE(found, std::wstring::npos) << qx::platform::ToUtf8(std::wstring(line)) << "\n"
                                           << qx::platform::ToUtf8(text);
      at = found;
    }
    EXPECT_TRUE(fs::is_directory(dir.Path() / "UpdatesData/client"));
    EXPECT_FALSE(fs::exists(dir.Path() / "UpdatesData/stale"));
    EXPECT_FALSE(fs::exists(dir.Path() / "UpdatesData/Client"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "UpdatesData/temp"));

    EXPECT_TRUE(shell.Has(L"status|5|" + Text(L"UPDATE_STATE_NO_PATCHES") + L"|0"));
    EXPECT_TRUE(shell.Has(c.button));
    EXPECT_EQ(shell.CallsOf(L"critical-box").size(), c.clientPresent ? 0u : 1u);
    // The idle shutdown starts only after a run that did not fail.
    EXPECT_EQ(shell.Has(L"shutdown-timer|2"), c.clientPresent);
  }
}

TEST_F(UpdateRunTest, VolumesComeOverHttpWithAttemptsAndResume) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::vector<int> firstAttempts;
    std::vector<int> secondAttempts;
    bool downloaded;
    bool fileBlocked = false;  // the patch folder lies below a file: no volume can be written
    const wchar_t* logged = L"http request failed.";
    const wchar_t* shown = L"UPDATE_ERROR_HTTP_DOWNLOAD";
    std::size_t partial = 0;  // bytes of the first volume on disk before
    std::vector<std::string> firstRanges = {};  // asked for the first volume; not checked when empty
  };
  const Case cases[] = {
      {"two drops, then whole", {"--drop-after", "10000", "--drop-first", "2"}, {1, 2, 3}, {1}, true},
      {"every answer 500", {"--fail-status", "500"}, {1, 2, 3, 4, 5}, {}, false},
      // The part on disk is asked to be resumed; the whole file that comes instead is taken.
      {"range ignored", {"--ignore-range"}, {1}, {1}, true, false, nullptr, nullptr, 10000, {"bytes=10000-"}},
      {"range honoured", {}, {1}, {1}, true, false, nullptr, nullptr, 10000, {"bytes=10000-"}},
      // A local failure is no network failure: no further attempt.
      {"the file cannot be written", {}, {1}, {}, false, true, L"local file error. file: \"pkg.qxpkg.001\"",
       L"APP_ERROR_FILE_IO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"--fault-prefix", "/patches/"};
    options.insert(options.end(), c.faults.begin(), c.faults.end());
    service.reset();
    Serve("", options);
    root.WriteFile("query", ClientStep(service->Url("")));
    fs::remove_all(PatchFolder());
    fs::create_directories(PatchFolder());
    // Not the launcher's own to clear: what stands in the way of its own folder's parent.
    const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
    if (c.fileBlocked) {
      dir.WriteFile("blocked", "a file");
      qx::utils::PathVariables::Instance().SetPatchPath(dir.Wide("blocked/Updates").c_str());
    }
    if (c.partial != 0) dir.WriteFile("Updates/pkg.qxpkg.001", VolumeBytes('a').substr(0, c.partial));
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    const bool ended = RunToEnd(runner);
    qx::utils::PathVariables::Instance().SetPatchPath(patchPath.c_str());
    ASSERT_TRUE(ended);

    EXPECT_EQ(Attempts("pkg.qxpkg.001"), c.firstAttempts) << qx::platform::ToUtf8(LogText());
    EXPECT_EQ(Attempts("pkg.qxpkg.002"), c.secondAttempts);
    if (!c.firstRanges.empty()) {
      std::vector<std::string> ranges;
      for (const auto& request : service->ReadRequests())
        if (request.target == "/patches/pkg.qxpkg.001") ranges.push_back(request.range);
      EXPECT_EQ(ranges, c.firstRanges);
    }
    EXPECT_TRUE(shell.Has(L"failed|" + Text(L"UPDATE_STATE_CANCELED")));
    if (c.downloaded) {
      // Both volumes arrived whole; the bytes are no package, which the unpack
      // step finds: the package goes back to be fetched again.
      EXPECT_EQ(log.Count(LOG_INFO, L"http request complete."), 2u);
      EXPECT_EQ(log.Count(LOG_WARNING, L"Deletion of invalid patch: \"pkg.qxpkg.001, pkg.qxpkg.002\"."), 1u);
      EXPECT_FALSE(fs::exists(PatchFolder() / "pkg.qxpkg.001"));
      EXPECT_EQ(shell.CallsOf(L"warning|").size(), 1u);
    } else {
      EXPECT_EQ(log.Count(LOG_ERROR, c.logged), 1u) << qx::platform::ToUtf8(LogText());
      ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
      const std::wstring chain = qx::ContentTexts::GetSelectedChainText(Chains(), L"client");
      EXPECT_EQ(shell.CallsOf(L"critical|").back(), L"critical|" + chain + L"|" + Text(c.shown) + L"|2");
    }
  }
}

// This build has no BitTorrent: volumes offered by torrent come over HTTP, unless
// the transport allows BitTorrent alone.
// The fetch's sources begin in their order, each once, as far as the transport
// lets them: with HTTP alone the torrent files and the torrents are never begun.
TEST_F(UpdateRunTest, VolumesOfferedByTorrentComeOverHttpUnlessOnlyBitTorrentIsAllowed) {
  const std::wstring torrentFiles = L"Getting torrent files via http...";
  const std::wstring torrents = L"Getting patch files via ptp...";
  const std::wstring http = L"Getting patch files via http...";
  struct Case {
    TRANSPORT_TYPE transport;
    std::vector<int> attempts;
    std::wstring error;
    std::vector<std::wstring> sources;  // the sources begun, in order
  };
  const Case cases[] = {
      {TRANSPORT_COMBINED, {1}, L"", {torrentFiles, torrents, http}},
      {TRANSPORT_TORRENT, {}, Text(L"UPDATE_ERROR_PATCH_LIST"), {torrentFiles}},
      {TRANSPORT_HTTP, {1}, L"", {http}},
  };
  Serve("");
  root.WriteFile("query", ClientStep(service->Url(""), true));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.transport));
    Prefs()->SetLauncherTransport(c.transport);
    fs::remove_all(PatchFolder());
    fs::create_directories(PatchFolder());
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_EQ(Attempts("pkg.qxpkg.001"), c.attempts) << qx::platform::ToUtf8(LogText());
    std::vector<std::wstring> sources;
    for (const std::wstring& line : log.Texts()) {
      if (line == torrentFiles || line == torrents || line == http) sources.push_back(line);
    }
    EXPECT_EQ(sources, c.sources) << qx::platform::ToUtf8(LogText());
    const auto critical = shell.CallsOf(L"critical|");
    if (c.error.empty()) {
      EXPECT_EQ(log.Count(LOG_INFO, L"http request complete."), 2u);
    } else {
      ASSERT_FALSE(critical.empty());
      EXPECT_NE(critical.back().find(c.error), std::wstring::npos);
    }
  }
}

// The pauses of a volume's attempts over HTTP, as the update's fetch takes them
// with the run's retry delay first.
TEST_F(UpdateRunTest, APauseBetweenAttemptsDoublesEachTime) {
  const qx::http::retry_policy volumes = FetchRunSetup().httpRetry.with_first_pause(std::chrono::milliseconds(250));
  const std::pair<int, int> cases[] = {{1, 250}, {2, 500}, {3, 1000}, {4, 2000}, {9, 4000}};
  for (const auto& [failures, pause] : cases) {
    EXPECT_EQ(volumes.pause_after(failures), std::chrono::milliseconds(pause)) << failures;
  }
}

// Closing the launcher mid-download: the transfer ends with the stop, the part
// on disk stays, and the next start resumes it.
TEST_F(UpdateRunTest, AStopInTheDownloadIsPromptAndTheNextStartResumes) {
  Serve("", {"--fault-prefix", "/patches/", "--rate", "8000"});
  root.WriteFile("query", ClientStep(service->Url("")));
  ActivityRunner runner(NewUpdate());
  ASSERT_TRUE(runner.Start());
  const fs::path first = PatchFolder() / "pkg.qxpkg.001";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(first) && fs::file_size(first) > 0; }, std::chrono::seconds(30)));

  const auto begun = std::chrono::steady_clock::now();
  std::atomic<bool> stopped{false};
  std::thread closer([&] {
    runner.Shutdown();
    stopped = true;
  });
  const bool ended = WaitFor([&] { return stopped.load(); }, std::chrono::seconds(10));
  closer.join();
  ASSERT_TRUE(ended) << "the stop did not end";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  RecordProperty("stop_ms", static_cast<int>(took.count()));
  EXPECT_EQ(log.Count(LOG_INFO, L"Stop update process"), 1u);
  const auto kept = fs::file_size(first);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kVolumeSize);

  // The next start asks only for the rest.
  service.reset();
  Serve("");
  root.WriteFile("query", ClientStep(service->Url("")));
  log.Clear();
  ASSERT_TRUE(RunToEnd(runner));
  EXPECT_EQ(Attempts("pkg.qxpkg.001"), std::vector<int>{1});
  EXPECT_EQ(log.Count(LOG_INFO, L"http request complete."), 2u);
}

// Nobody closes a background run: once its update is over, done or failed, it asks
// for the idle shutdown. A normal run asks only after a good update, and a stopped
// run never. A run that failed says so, also when only its completion failed.
TEST_F(UpdateRunTest, ABackgroundRunAsksForTheIdleShutdownHoweverItsUpdateEnds) {
  enum class End { Done, ClientMissing, VolumesFail, Stopped };
  struct Case {
    const char* name;
    End end;
    std::int32_t mode;
    bool asks;
    bool failed;
  };
  const Case cases[] = {
      {"done, normal", End::Done, LAUNCHER_MODE_NORMAL, true, false},
      {"client missing, normal", End::ClientMissing, LAUNCHER_MODE_NORMAL, false, true},
      {"volumes fail, normal", End::VolumesFail, LAUNCHER_MODE_NORMAL, false, true},
      {"done, background", End::Done, LAUNCHER_MODE_BACKGROUND, true, false},
      {"client missing, background", End::ClientMissing, LAUNCHER_MODE_BACKGROUND, true, true},
      {"volumes fail, background", End::VolumesFail, LAUNCHER_MODE_BACKGROUND, true, true},
      {"stopped, background", End::Stopped, LAUNCHER_MODE_BACKGROUND, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    if (c.end == End::VolumesFail) {
      Serve("", {"--fault-prefix", "/patches/", "--fail-status", "404"});
      root.WriteFile("query", ClientStep(service->Url("")));
    } else if (c.end == End::Stopped) {
      Serve("", {"--fault-prefix", "/patches/", "--rate", "8000"});
      root.WriteFile("query", ClientStep(service->Url("")));
    } else {
      Serve(kUpToDateAnswer);
    }
    fs::remove_all(PatchFolder());
    fs::create_directories(PatchFolder());
    fs::remove(dir.Path() / "altivane");
    if (c.end != End::ClientMissing) dir.WriteFile("altivane", "client");
    shell.mode = c.mode;
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    if (c.end == End::Stopped) {
      ASSERT_TRUE(runner.Start());
      const fs::path first = PatchFolder() / "pkg.qxpkg.001";
      ASSERT_TRUE(WaitFor([&] { return fs::exists(first) && fs::file_size(first) > 0; }, std::chrono::seconds(30)));
      runner.Shutdown();
    } else {
      ASSERT_TRUE(RunToEnd(runner));
    }
    EXPECT_EQ(shell.Has(L"shutdown-timer|2"), c.asks);
    EXPECT_EQ(runner.HasFailed(), c.failed);
  }
}

TEST_F(UpdateRunTest, AStartWithStagedUpdatesRestartsTheLauncherInstead) {
  Prefs()->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
  ActivityRunner runner(NewUpdate());
  EXPECT_FALSE(runner.Start());
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(shell.Calls(), std::vector<std::wstring>{L"restart|plain|(none)"});
  EXPECT_TRUE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
}

// What a run asks of the launcher goes to the control its activity is given, in
// order, and to nothing else: the page given beside it hears none of it.
TEST_F(UpdateRunTest, TheRunAsksTheLauncherThroughTheControlItIsGiven) {
  using Requests = std::vector<std::wstring>;
  const std::wstring mode = std::to_wstring(LAUNCHER_MODE_BACKGROUND);
  struct Case {
    const char* name;
    bool staged;
    qx::utils::AUTO_UPDATE_TYPE autoUpdate;
    bool trayAllowed;
    std::int32_t mode;
    Requests requests;
  };
  const Case cases[] = {
      {"done", false, qx::utils::AUTO_UPDATE_INSTALL, false, LAUNCHER_MODE_NORMAL, {L"shutdown-timer|2"}},
      {"done, the tray told", false, qx::utils::AUTO_UPDATE_INSTALL, true, LAUNCHER_MODE_BACKGROUND,
       {L"tray|notify_update_succeed|" + mode + L"|", L"shutdown-timer|2", L"shutdown-timer|2"}},
      {"done, no auto update", false, qx::utils::AUTO_UPDATE_DISABLED, true, LAUNCHER_MODE_NORMAL,
       {L"shutdown-timer|2"}},
      {"staged updates", true, qx::utils::AUTO_UPDATE_INSTALL, true, LAUNCHER_MODE_NORMAL, {L"restart|plain|(none)"}},
  };
  Serve(kUpToDateAnswer);
  dir.WriteFile("altivane", "client");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto prefs = Prefs();
      prefs->SetAutoUpdateType(c.autoUpdate);
      if (c.staged) {
        prefs->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
      } else {
        prefs->GetOptions().ClearFlags(OPTION_APPLY_UPDATES);
      }
    }
    qx::test::RecordingControl control;
    control.trayAllowed = c.trayAllowed;
    control.mode = c.mode;
    shell.Clear();
    ActivityRunner runner(std::make_unique<ActivityUpdate>(statistics, shell, control, protectedNames, torrentSession,
                                                           preferences.Ref(), Paths(), String(), pacing));
    if (c.staged) {
      EXPECT_FALSE(runner.Start());
    } else {
      ASSERT_TRUE(RunToEnd(runner));
    }
    EXPECT_EQ(control.Requests(), c.requests);
    for (const wchar_t* request : {L"restart", L"scheduled-restart", L"shutdown-timer", L"tray", L"close"}) {
      EXPECT_TRUE(shell.CallsOf(request).empty()) << qx::platform::ToUtf8(std::wstring(request));
    }
  }
}

TEST_F(UpdateRunTest, TheStateTextNamesTheTransport) {
  ActivityUpdate update(statistics, shell, shell, protectedNames, torrentSession, preferences.Ref(), Paths());
  const std::wstring text = update.GetStateText();
  EXPECT_EQ(text.rfind(L"Internal launcher state:\r\nCurrent state: Update\r\nTransport type: COMBINED\r\n", 0), 0u);
}

TEST_F(UpdateRunTest, TheActivityReportsToTheStatisticsItIsGiven) {
  qx::test::RecordingStatistics recorder;
  const ActivityUpdate update(recorder, shell, shell, protectedNames, torrentSession, preferences.Ref(), Paths());
  EXPECT_EQ(recorder.Take(), qx::test::KindNames<event::RunCreated>());
}

}  // namespace
