// The update under faults, end to end: the real launcher, without a display, takes
// a sample game from its first version to its second while it is killed at moments
// drawn from a seed, while the update service fails, cuts, stalls, slows or ignores
// ranges, while a volume on disk is damaged and while the disk is full. Every case
// ends with the game at its second version, no volume that arrived whole asked for
// again, nothing temporary left, and the player told what happened.
//
// The seed of the kill moments is printed; QX_E2E_SEED=<number> replays a run and
// QX_E2E_KILLS=<number> sets the kills per transport (20).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/SevenZipPackages.h"
#include "Support/SmallDisk.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/Utf16Text.h"
#include "Support/WaitFor.h"

namespace {

using qx::test::Differences;
using qx::test::GameTree;
using qx::test::ReadBytes;
using qx::test::WriteBytes;

namespace fs = std::filesystem;
using qx::test::ChildProcess;
using qx::test::SmallDisk;
using qx::test::SmallDisksWork;
using qx::test::UpdateServiceProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirst = "1.0.0.1";
constexpr const char* kSecond = "1.0.0.2";
// Kills per transport; QX_E2E_KILLS=<number> takes fewer where each run is slow
// (the sanitizer builds).
int Kills() {
  if (const char* text = std::getenv("QX_E2E_KILLS"); text != nullptr && *text != '\0')
    return std::max(1, std::atoi(text));
  return 20;
}

// Transports as the preferences name them.
enum Transport { kBitTorrent = 1, kHttp = 2, kCombined = 3 };

std::uint32_t Seed() {
  if (const char* text = std::getenv("QX_E2E_SEED"); text != nullptr && *text != '\0')
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  return 20261216u;
}

std::string Narrow(const std::wstring& text) { return qx::platform::ToUtf8(text); }

// Files that only an unfinished operation leaves, and anything left in the
// unpacking's temporary folder.
std::vector<std::string> Leftovers(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    const std::string name = entry.path().filename().string();
    bool left = relative.rfind("UpdatesData/temp/", 0) == 0;
    for (const char* suffix : {".download", ".killme", ".temp", ".part", ".parts", ".previous"}) {
      const std::string tail(suffix);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) left = true;
    }
    if (left) found.push_back(relative);
  }
  return found;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(L"\r\n", at);
    lines.push_back(text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
    at = end == std::wstring::npos ? text.size() : end + 2;
  }
  return lines;
}

// The text between the first pair of quotes after the marker.
std::wstring Quoted(const std::wstring& line, const std::wstring& marker) {
  const std::size_t at = line.find(marker);
  if (at == std::wstring::npos) return {};
  const std::size_t open = line.find(L'"', at + marker.size() - 1);
  const std::size_t close = open == std::wstring::npos ? open : line.find(L'"', open + 1);
  if (close == std::wstring::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

// The volume a request asks for; empty for any other request (torrent files included).
std::string VolumeOf(const UpdateServiceProcess::RequestRecord& request) {
  const std::string prefix = "/patches/";
  if (request.method != "GET" || request.target.rfind(prefix, 0) != 0) return {};
  const std::string name = request.target.substr(prefix.size(), request.target.find('?') - prefix.size());
  if (name.find(".qxpkg.") == std::string::npos || name.size() < 8 ||
      name.compare(name.size() - 8, 8, ".torrent") == 0)
    return {};
  return name;
}

// Whether the page showed the player a message box holding the text.
bool Told(const std::wstring& log, const std::wstring& text) {
  for (const std::wstring& line : Lines(log))
    if (line.find(L"Page message box (") != std::wstring::npos && line.find(text) != std::wstring::npos) return true;
  return false;
}

// The update's phase that a run's log had reached: the one whose line came last.
std::string PhaseOf(const std::wstring& log) {
  static const std::pair<const wchar_t*, const char*> markers[] = {
      {L"\t\tUpdate complete\r\n", "done"},
      {L"Installing patches...", "install"},
      {L"Unpacking patches...", "unpack"},
      {L"Getting patch files via http...", "http download"},
      {L"Getting patch files via ptp...", "torrent download"},
      {L"Getting torrent files via http...", "torrent files"},
  };
  if (log.find(markers[0].first) != std::wstring::npos) return markers[0].second;
  std::string phase = "start";
  std::size_t last = 0;
  for (const auto& [marker, name] : markers) {
    const std::size_t at = log.rfind(marker);
    if (at != std::wstring::npos && at >= last) {
      last = at;
      phase = name;
    }
  }
  return phase;
}

// One start of the launcher: what it logged and what the service received meanwhile.
struct LauncherRun {
  std::wstring log;
  std::vector<UpdateServiceProcess::RequestRecord> requests;
  std::optional<int> status;  // none when the test killed it
};

class FaultMatrixTest : public ::testing::Test {
 protected:
  // The sample game is made once for every suite of the program, and removed at its end.
  static void SetUpTestSuite() {
    if (suiteDir != nullptr) return;
    ::testing::AddGlobalTestEnvironment(new Cleanup);
    std::cout << "[ seed     ] kill moments from seed " << Seed() << " (QX_E2E_SEED replays it)" << std::endl;
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    service = new UpdateServiceProcess(Sample() / "repository");
    port = service->Port();
    ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH,
                       {"--output", Sample().string(), "--service-url", service->Url(""), "--versions", "2", "--size",
                        "3000000", "--volume-size", "131072"});
    maker.ReadAll(5min);
    const std::optional<int> status = maker.Wait(5min);
    made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  struct Cleanup : ::testing::Environment {
    void TearDown() override {
      delete service;
      service = nullptr;
      delete suiteDir;
      suiteDir = nullptr;
    }
  };

  void SetUp() override {
    ASSERT_TRUE(made) << "the sample game was not made";
    ResetGame(kHttp);
  }
  void TearDown() override { Serve({}); }

  // The service on the same port (the game's addresses name it) with these faults.
  static void Serve(const std::vector<std::string>& faults) {
    if (faults.empty() && !faulty) return;
    delete service;
    service = nullptr;
    std::vector<std::string> options = {"--port", std::to_string(port)};
    options.insert(options.end(), faults.begin(), faults.end());
    service = new UpdateServiceProcess(Sample() / "repository", options);
    faulty = !faults.empty();
  }

  // The game at its first version with the launcher beside it, fetching by the transport;
  // a background run closes itself once the update is done.
  void ResetGame(Transport transport) {
    runs.clear();
    fs::remove_all(Game());
    fs::copy(Sample() / "installed", Game(), fs::copy_options::recursive);
    fs::copy_file(QX_LAUNCHER_PATH, Game() / "altv_launcher");
    for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"})
      fs::copy_file(fs::path(PNXDIFF_MODULE_DIR) / library, Game() / library);
    SetPreferences(transport);
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "runtime");
    fs::permissions(root.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  // The game's preferences: the transport, and a background run that updates at once
  // and closes itself when it is over.
  void SetPreferences(Transport transport) const {
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string both = "<launcher_transport>3<";
    cfg.replace(cfg.find(both), both.size(), "<launcher_transport>" + std::to_string(transport) + "<");
    cfg.insert(cfg.rfind("</info>"),
               "\t<auto_update>2</auto_update>\r\n\t<auto_close_period_bg>0</auto_close_period_bg>\r\n");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  fs::path Game() const { return root.Path() / "game"; }

  std::wstring CurrentLog() const {
    std::wstring text;
    for (const char* name : {"altv_launcher.log.bak", "altv_launcher.log"})
      if (fs::exists(Game() / name)) text += qx::test::DecodeUtf16Le(ReadBytes(Game() / name));
    return text;
  }

  // shortWaits: failed attempts, stalls and the idle shutdown's last phase pass in
  // moments. A run the test lets end by itself keeps the launcher's own last phase:
  // the clean-up of the files earlier runs left (".killme"), which works beside the
  // update at a low priority and stops when the launcher ends, is over by then.
  ChildProcess Start(const SmallDisk& disk, bool shortWaits) const {
    std::map<std::string, std::string> environment = {
        {"XDG_CONFIG_HOME", (root.Path() / "config").string()},
        {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        // The local service serves as web seed.
        {"QX_LOCAL_WEB_SEEDS", "1"}};
    if (shortWaits) environment.emplace("QX_SHORT_WAITS", "1");
    const std::string launcher = (Game() / "altv_launcher").string();
    if (disk.size.empty()) return ChildProcess(launcher, {"-background"}, environment);
    fs::create_directories(Game() / disk.folder);
    return ChildProcess("/usr/bin/unshare",
                        {"-rm", "sh", "-c", std::string(qx::test::kSmallDiskMount) + " -background", "sh", disk.size,
                         (Game() / disk.folder).string(), launcher},
                        environment);
  }

  // Starts the launcher and lets it run until it ends by itself or stop() holds
  // (then it is killed); a run that does neither within the limit fails the test.
  // Every run starts a log of its own, kept in runs.
  LauncherRun& RunLauncher(const std::function<bool(const std::wstring& log)>& stop, std::chrono::milliseconds limit = 240s,
                   const SmallDisk& disk = {}, bool shortWaits = true) {
    fs::remove(Game() / "altv_launcher.log");
    fs::remove(Game() / "altv_launcher.log.bak");
    const std::size_t before = service->ReadRequests().size();
    ChildProcess launcher = Start(disk, shortWaits);
    std::optional<int> status;
    bool stopped = false;
    const bool over = qx::test::WaitFor(
        [&] {
          status = launcher.Wait(0ms);
          if (status) return true;
          stopped = stop(CurrentLog());
          return stopped;
        },
        limit);
    if (!status) {
      launcher.Kill(SIGKILL);
      launcher.Wait(30s);
    }
    LauncherRun run;
    run.log = CurrentLog();
    const auto requests = service->ReadRequests();
    run.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(std::min(before, requests.size())), requests.end());
    run.status = stopped ? std::nullopt : status;
    runs.push_back(std::move(run));
    EXPECT_TRUE(over) << "the launcher neither ended nor reached the awaited moment:\n" << Narrow(Tail(runs.back().log));
    return runs.back();
  }

  // Runs the launcher until the update is over and it has closed itself; an error
  // shown on the page ends the run at once.
  void RunToCompletion() {
    const LauncherRun& run = RunLauncher(
        [](const std::wstring& log) { return log.find(L"Page status (ERROR)") != std::wstring::npos; }, 240s, {}, false);
    ASSERT_NE(run.log.find(L"\t\tUpdate complete\r\n"), std::wstring::npos) << Narrow(Tail(run.log));
    ASSERT_TRUE(run.status.has_value()) << "the launcher did not close itself";
    // An ordinary end: the idle shutdown of a background run.
    EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << *run.status;
    EXPECT_EQ(LastStatus(run.log), L"COMPLETED");
  }

  static std::wstring Tail(const std::wstring& log) {
    return log.substr(log.size() - std::min<std::size_t>(log.size(), 6000));
  }

  // The kind of the last status the page showed ("COMPLETED", "ERROR", ...).
  static std::wstring LastStatus(const std::wstring& log) {
    const std::wstring head = L"Page status (";
    const std::size_t at = log.rfind(head);
    if (at == std::wstring::npos) return {};
    return log.substr(at + head.size(), log.find(L')', at) - at - head.size());
  }

  // Volumes asked for again after they had arrived whole, over the runs since the
  // game was reset: a volume is whole once the launcher logged its completion, and
  // stops being so when the launcher deletes it as invalid. The allowed volumes were
  // damaged on purpose.
  std::vector<std::string> VolumesFetchedTwice(const std::set<std::string>& allowed = {}) const {
    std::set<std::string> whole;
    std::vector<std::string> twice;
    for (const LauncherRun& run : runs) {
      for (const auto& request : run.requests) {
        const std::string volume = VolumeOf(request);
        if (!volume.empty() && whole.count(volume) != 0 && allowed.count(volume) == 0)
          twice.push_back(volume + " (" + request.range + ")");
      }
      std::string pending;
      for (const std::wstring& line : Lines(run.log)) {
        if (line.find(L"send http request(attempt: ") != std::wstring::npos) {
          pending = Narrow(Quoted(line, L"file: \""));
          if (whole.count(pending) != 0 && allowed.count(pending) == 0) twice.push_back(pending + " (same run)");
        } else if (line.find(L"\t\thttp request complete.") != std::wstring::npos && !pending.empty()) {
          whole.insert(pending);
          pending.clear();
        } else if (line.find(L"torrent file complete. file: \"") != std::wstring::npos) {
          whole.insert(Narrow(Quoted(line, L"file: \"")));
        } else if (line.find(L"Deletion of invalid patch: \"") != std::wstring::npos) {
          std::wstring names = Quoted(line, L"patch: \"");
          for (std::size_t at = 0; at <= names.size();) {
            const std::size_t comma = std::min(names.find(L", ", at), names.size());
            whole.erase(Narrow(names.substr(at, comma - at)));
            at = comma + 2;
          }
        }
      }
    }
    return twice;
  }

  // killedAfter: the run was killed once its update was complete. The removal of
  // what earlier runs left, which goes on beside the update at a low priority, may
  // not have been over: what it had marked for removal (".killme") stays for the
  // next start to remove.
  void ExpectSecondVersion(const std::set<std::string>& damaged = {}, bool killedAfter = false) {
    EXPECT_EQ(Differences(GameTree(Game()), GameTree(Sample() / "expected" / kSecond)), std::vector<std::string>{});
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    for (const char* part : {"client", "content"})
      EXPECT_NE(cfg.find(std::string("<") + part + "_ver>" + kSecond + "<"), std::string::npos) << cfg;
    std::vector<std::string> left = Leftovers(Game());
    if (killedAfter) {
      std::erase_if(left, [](const std::string& path) { return path.find(".killme") != std::string::npos; });
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(VolumesFetchedTwice(damaged), std::vector<std::string>{});
  }

  void ExpectFirstVersion() {
    EXPECT_EQ(Differences(GameTree(Game()), GameTree(Sample() / "expected" / kFirst)), std::vector<std::string>{});
  }

  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline std::uint16_t port = 0;
  static inline bool faulty = false;
  static inline bool made = false;
  qx::test::TempDir root;
  std::vector<LauncherRun> runs;
};

// ---------------------------------------------------------------------------
// Kills at moments drawn from the seed, spread over the time one undisturbed
// update takes from the start to its end (the idle time before the launcher
// closes itself left out). The service sends volumes at a steady pace, so that
// the moments also fall inside the transfers. A run killed after its update
// was complete, or that ends by itself, starts a new game for the next kill.

class KillMatrixTest : public FaultMatrixTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(KillMatrixTest, AKilledUpdateAlwaysEndsAtTheTargetVersion) {
  const Transport transport = GetParam();
  Serve({"--fault-prefix", "/patches/", "--rate", "1000000"});
  ResetGame(transport);
  const Clock::time_point began = Clock::now();
  std::optional<Clock::time_point> fetching;
  std::optional<Clock::time_point> complete;
  RunLauncher([&](const std::wstring& log) {
    if (!fetching && log.find(L"\t\tGetting ") != std::wstring::npos) fetching = Clock::now();
    if (!complete && log.find(L"\t\tUpdate complete\r\n") != std::wstring::npos) complete = Clock::now();
    return false;
  });
  ASSERT_TRUE(fetching.has_value() && complete.has_value()) << Narrow(Tail(runs.back().log));
  ExpectSecondVersion();
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(*complete - began);
  const auto starting = std::chrono::duration_cast<std::chrono::milliseconds>(*fetching - began);

  // Half the start-up is left out: most moments fall into the update's own work.
  std::mt19937 random(Seed() + static_cast<std::uint32_t>(transport));
  std::uniform_int_distribution<std::int64_t> moment(starting.count() / 2, std::max<std::int64_t>(whole.count(), 1));
  ResetGame(transport);
  std::map<std::string, int> phases;
  for (int kill = 1, kills = Kills(); kill <= kills; ++kill) {
    const std::chrono::milliseconds after(moment(random));
    const Clock::time_point start = Clock::now();
    const LauncherRun& run = RunLauncher([&](const std::wstring&) { return Clock::now() - start >= after; });
    const std::string phase = run.status ? "ended" : PhaseOf(run.log);
    ++phases[phase];
    std::cout << "[ kill     ] " << kill << " after " << after.count() << " ms: " << phase << std::endl;
    if (phase == "ended" || phase == "done") {
      SCOPED_TRACE("kill " + std::to_string(kill) + " came after the update");
      ExpectSecondVersion({}, phase == "done");
      if (phase == "ended") {
        EXPECT_EQ(LastStatus(run.log), L"COMPLETED") << Narrow(Tail(run.log));
      }
      ResetGame(transport);
    }
  }
  std::cout << "[ phases   ]";
  for (const auto& [phase, count] : phases) std::cout << " " << phase << ": " << count;
  std::cout << " (one update " << whole.count() << " ms)" << std::endl;
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
}

INSTANTIATE_TEST_SUITE_P(Transports, KillMatrixTest, ::testing::Values(kHttp, kBitTorrent, kCombined),
                         [](const ::testing::TestParamInfo<Transport>& testInfo) {
                           return testInfo.param == kHttp ? "Http" : testInfo.param == kBitTorrent ? "BitTorrent" : "Combined";
                         });

// ---------------------------------------------------------------------------
// The update brings the launcher a new version of itself (this launcher, staged as its
// own copy), which restarts with "-commit" and takes the update on. Kills at moments
// drawn from the seed over the self-update and its "-commit" run: after each, a whole
// launcher stands under the launcher's name, and one run with a sound service takes
// the game to its version with the launcher part committed and nothing left over.

class SelfUpdateKillTest : public FaultMatrixTest {
 protected:
  // The sample's answers and volumes and a launcher part from "unknown" to kSecond,
  // answered by a service of their own; made once.
  static void SetUpSelfUpdate() {
    if (selfService != nullptr) return;
    const fs::path repository = suiteDir->Path() / "self_update";
    fs::create_directories(repository);
    for (const char* folder : {"updates", "patches"})
      fs::copy(Sample() / "repository" / folder, repository / folder, fs::copy_options::recursive);
    selfService = new UpdateServiceProcess(repository);
    const std::string url = selfService->Url("");
    const fs::path staged = repository / "staged";
    fs::create_directories(staged);
    fs::copy_file(QX_LAUNCHER_PATH, staged / "altv_launcher.update");
    const std::string id = std::string("launcher_unknown_") + kSecond;
    const std::vector<fs::path> volumes = qx::test::MakePackage(staged, repository / "patches", id, 64 << 20, false);
    ASSERT_EQ(volumes.size(), 1u);
    const std::string name = volumes[0].filename().string();
    fs::create_directories(repository / "updates" / "launcher");
    WriteBytes(repository / "updates" / "launcher" / "unknown.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n\t<target>launcher</target>\r\n"
               "\t<reference_repository>" + url + "/originals/</reference_repository>\r\n"
               "\t<parts><part name=\"launcher\" latest=\"1\"/></parts>\r\n"
               "\t<version_from>unknown</version_from>\r\n\t<version_to>" + std::string(kSecond) +
               "</version_to>\r\n\t<content><item patchid=\"" + id + "\"><name>" + name + "</name><size>" +
               std::to_string(fs::file_size(volumes[0])) + "</size><http name=\"127.0.0.1\">" + url + "/patches/" +
               name + "</http></item></content>\r\n</patch>\r\n");
    WriteBytes(repository / "updates" / "launcher" / "latest", std::string(kSecond) + "\n");
    selfServiceReady = true;
  }
  static void TearDownTestSuite() {
    delete selfService;
    selfService = nullptr;
  }

  void SetUp() override {
    FaultMatrixTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(SetUpSelfUpdate());
    ASSERT_TRUE(selfServiceReady);
    launcherBytes = ReadBytes(QX_LAUNCHER_PATH);
    ResetSelfUpdate();
  }

  // The game at its first version, asking the self-update's service.
  void ResetSelfUpdate() {
    ResetGame(kHttp);
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string item = "<item>" + service->Url("/patch_info") + "</item>";
    cfg.replace(cfg.find(item), item.size(), "<item>" + selfService->Url("/patch_info") + "</item>");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  // Where a run's log had reached: before the restart, in the "-commit" run before or
  // after it took over, or past the update.
  static std::string SelfUpdatePhaseOf(const std::wstring& log) {
    if (log.find(L"\t\tUpdate complete\r\n") != std::wstring::npos) return "done";
    const std::size_t restart = log.find(L"restart launcher: cmd=\"-commit ");
    if (restart == std::wstring::npos) return "self-update";
    const std::size_t banner = log.find(L"-commit ", restart + 30);
    if (banner == std::wstring::npos) return "restart";
    return log.find(L"Start update process", banner) == std::wstring::npos ? "commit start" : "commit update";
  }

  static std::uint64_t InodeOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_ino) : 0;
  }

  void ExpectWholeLauncher() const {
    // The watcher of a restart that was killed puts the previous launcher back at once;
    // the deadline only bounds a broken run.
    EXPECT_TRUE(qx::test::WaitFor([&] { return ReadBytes(Game() / "altv_launcher") == launcherBytes; }, 60s));
  }

  static inline UpdateServiceProcess* selfService = nullptr;
  static inline bool selfServiceReady = false;
  std::string launcherBytes;
};

TEST_F(SelfUpdateKillTest, AKilledSelfUpdateLeavesAWorkingLauncherAndTheNextRunEndsExact) {
  const Clock::time_point began = Clock::now();
  std::optional<Clock::time_point> restart;
  std::optional<Clock::time_point> complete;
  RunLauncher([&](const std::wstring& log) {
    if (!restart && log.find(L"restart launcher: cmd=\"-commit ") != std::wstring::npos) restart = Clock::now();
    if (!complete && log.find(L"\t\tUpdate complete\r\n") != std::wstring::npos) complete = Clock::now();
    return false;
  });
  ASSERT_TRUE(restart.has_value() && complete.has_value()) << Narrow(Tail(runs.back().log));
  ASSERT_EQ(SelfUpdatePhaseOf(runs.back().log), "done");
  ExpectSecondVersion();
  ExpectWholeLauncher();
  const auto ms = [](Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  };
  const std::int64_t restarted = ms(*restart - began);
  const std::int64_t whole = std::max<std::int64_t>(ms(*complete - began), restarted + 1);

  // In turn: the self-update up to its restart, the hand-over and the new launcher's
  // start (the first half of what follows the restart), and the "-commit" run to its end.
  std::mt19937 random(Seed() + 7u);
  const std::int64_t handedOver = restarted + std::max<std::int64_t>((whole - restarted) / 2, 100);
  using Moments = std::uniform_int_distribution<std::int64_t>;
  Moments moments[] = {Moments(0, restarted), Moments(restarted, handedOver), Moments(restarted, whole)};
  std::map<std::string, int> phases;
  for (int kill = 1, kills = Kills(); kill <= kills; ++kill) {
    ResetSelfUpdate();
    const std::chrono::milliseconds after(moments[(kill - 1) % 3](random));
    const Clock::time_point start = Clock::now();
    const std::uint64_t previous = InodeOf(Game() / "altv_launcher");
    const LauncherRun& run = RunLauncher([&](const std::wstring&) { return Clock::now() - start >= after; });
    std::string phase = run.status ? "ended" : SelfUpdatePhaseOf(run.log);
    // Only told: what stood under the name just after a kill that came after the swap
    // (a watcher may still be at its work).
    if (phase == "restart" || phase == "commit start") {
      phase += fs::exists(Game() / "altv_launcher.previous")        ? " (previous kept)"
               : InodeOf(Game() / "altv_launcher") == previous ? " (previous back)"
                                                                : " (new launcher)";
    }
    ++phases[phase];
    std::cout << "[ kill     ] " << kill << " after " << after.count() << " ms: " << phase << std::endl;
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(after.count()) + " ms: " + phase);
    ExpectWholeLauncher();
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
    ExpectWholeLauncher();
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    EXPECT_NE(cfg.find(std::string("<launcher_ver>") + kSecond + "<"), std::string::npos) << cfg;
  }
  std::cout << "[ phases   ]";
  for (const auto& [phase, count] : phases) std::cout << " " << phase << ": " << count;
  std::cout << " (restart after " << restarted << " ms, update complete after " << whole << " ms)" << std::endl;
}

// ---------------------------------------------------------------------------
// Faults of the service on what a fetch downloads, one row per shape: the volumes of
// a first install and of an update, the originals of a repair. Each row names the
// transports and the scenarios it runs in, how the first run ends there and the log
// line of the rule that ends it (never the stall's, which catches only what no rule
// does), and bounds the bytes asked for the fetched files. A run that fails ends by
// itself with status 5 and leaves the game as it was; the next run with a sound
// service ends exact.

enum class Scenario { kFirstInstall, kUpdate, kRepair };

const char* NameOf(Scenario scenario) {
  switch (scenario) {
    case Scenario::kFirstInstall: return "FirstInstall";
    case Scenario::kUpdate: return "Update";
    case Scenario::kRepair: return "Repair";
  }
  return "";
}

const char* NameOf(Transport transport) {
  return transport == kHttp ? "Http" : transport == kBitTorrent ? "BitTorrent" : "Combined";
}

enum class Ending {
  kCompletes,  // the first run completes exactly
  kFails,      // the first run tells the player and ends by itself with status 5
};

// How the first run ends over one transport.
struct Outcome {
  Transport transport;
  Ending ending;
  // The line of the rule that decided it; it must be in the first run's log.
  const wchar_t* logged;
  // The message box a failing run shows (none when null).
  const wchar_t* told = nullptr;
  // The bytes asked for the fetched files, over their sizes, at most.
  double asked = 3.0;
};

// A BitTorrent peer beside the service.
enum class Peer {
  kNone,
  // Joins every torrent of the scenario on the launcher's port (corrupt_peer) and
  // sends every block with one byte wrong, coming back every 0.3 s from new ports.
  kBadBlocks,
  // The same, and the launcher's session may not upload (it loads no smart_ban).
  kBadBlocksUploadForbidden,
};

struct ServiceFault {
  const char* name;
  // The service's faults; they touch only what the scenario fetches (the volumes,
  // or the originals of a repair).
  std::vector<std::string> options;
  std::vector<Scenario> scenarios;
  std::vector<Outcome> outcomes;
  Peer peer = Peer::kNone;
};

// One row in one scenario over one transport.
struct ServiceFaultCase {
  const ServiceFault* fault;
  Scenario scenario;
  Outcome outcome;
};

void PrintTo(const ServiceFaultCase& c, std::ostream* out) {
  *out << c.fault->name << " " << NameOf(c.scenario) << " " << NameOf(c.outcome.transport);
}

// The file a request of the scenario's fetch asks for, by its path under the
// repository; empty for any other request (torrent files and check lists included).
std::string FetchedFileOf(const UpdateServiceProcess::RequestRecord& request) {
  if (request.method != "GET") return {};
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path.rfind("/patches/", 0) != 0 && path.rfind("/originals/", 0) != 0) return {};
  for (const std::string tail : {".torrent", ".filelist.txt"})
    if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) return {};
  return path.substr(1);
}

// The bytes a request asks for of a file of the size: its Range ("bytes=a-b" or
// "bytes=a-"), else the whole file.
std::uint64_t AskedOf(const std::string& range, std::uint64_t size) {
  const std::string unit = "bytes=";
  if (range.rfind(unit, 0) != 0) return size;
  const std::size_t dash = range.find('-', unit.size());
  if (dash == std::string::npos) return size;
  const std::uint64_t first = std::strtoull(range.c_str() + unit.size(), nullptr, 10);
  if (first >= size) return 0;
  const std::uint64_t last =
      dash + 1 == range.size() ? size - 1 : std::min<std::uint64_t>(std::strtoull(range.c_str() + dash + 1, nullptr, 10), size - 1);
  return last >= first ? last - first + 1 : 0;
}

// What the launcher logs of a bad peer's address when it bans it.
const wchar_t kPeerBanned[] = L"peer 127.0.0.1 sent data failing the hash check, banned for the rest of the run";

class ServiceFaultTest : public FaultMatrixTest, public ::testing::WithParamInterface<ServiceFaultCase> {
 protected:
  // The game as the scenario starts it: the first install's folder holds only the
  // launcher's preferences; a repair's game is at its first version with a damaged
  // file and a check of its client asked for, after which its update follows.
  void ResetScenario(Transport transport, Scenario scenario) {
    ResetGame(transport);
    if (scenario == Scenario::kFirstInstall) {
      fs::remove_all(Game());
      fs::copy(Sample() / "first_install", Game(), fs::copy_options::recursive);
      fs::copy_file(QX_LAUNCHER_PATH, Game() / "altv_launcher");
      for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"})
        fs::copy_file(fs::path(PNXDIFF_MODULE_DIR) / library, Game() / library);
      SetPreferences(transport);
    } else if (scenario == Scenario::kRepair) {
      std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
      const std::string options = "<options>default<";
      cfg.replace(cfg.find(options), options.size(), "<options>default;integrity_client<");
      WriteBytes(Game() / "altv_launcher.cfg", cfg);
      fs::resize_file(Game() / "bin" / "audio.dll", fs::file_size(Game() / "bin" / "audio.dll") / 2);
    }
  }

  // The launcher listens for peers on a port of its own, and the bad peer joins every
  // torrent the scenario may fetch: the volumes of its step (of the update that follows
  // a repair too) and the originals a repair takes.
  std::unique_ptr<ChildProcess> StartPeer(Scenario scenario, Peer kind) const {
    const std::uint16_t torrentPort = FreePort();
    EXPECT_NE(torrentPort, 0);
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    std::string preferences =
        "\t<torrent_ports_begin>" + std::to_string(torrentPort) + "</torrent_ports_begin>\r\n";
    if (kind == Peer::kBadBlocksUploadForbidden) preferences += "\t<seeding_mode>0</seeding_mode>\r\n";
    cfg.insert(cfg.rfind("</info>"), preferences);
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
    const std::string step =
        std::string("_") + (scenario == Scenario::kFirstInstall ? "unknown" : kFirst) + "_" + kSecond + ".qxpkg.";
    const std::string originals = std::string("originals/altv_") + kFirst + "_client/";
    std::vector<std::string> arguments = {"--port", std::to_string(torrentPort), "--hold-ms", "300", "--seconds", "240"};
    for (const auto& entry : fs::recursive_directory_iterator(Sample() / "repository")) {
      const std::string path = fs::relative(entry.path(), Sample() / "repository").generic_string();
      if (path.size() < 8 || path.compare(path.size() - 8, 8, ".torrent") != 0) continue;
      const bool volume = path.rfind("patches/", 0) == 0 && path.find(step) != std::string::npos;
      const bool original = scenario == Scenario::kRepair && path.rfind(originals, 0) == 0;
      if (volume || original) arguments.insert(arguments.end(), {"--torrent", entry.path().string()});
    }
    return std::make_unique<ChildProcess>(QX_CORRUPT_PEER_PATH, arguments);
  }

  // A port of 127.0.0.1 that nothing listens on just now; 0 when none is had.
  static std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
  }

  // What the requests asked for the files of the scenario's fetch, over the sizes of
  // the files they asked for.
  static double AskedOverSizes(const std::vector<UpdateServiceProcess::RequestRecord>& requests) {
    std::map<std::string, std::uint64_t> sizes;
    std::uint64_t asked = 0;
    for (const auto& request : requests) {
      const std::string file = FetchedFileOf(request);
      if (file.empty()) continue;
      std::error_code error;
      const std::uint64_t size = fs::file_size(Sample() / "repository" / file, error);
      if (error) continue;
      sizes[file] = size;
      asked += AskedOf(request.range, size);
    }
    std::uint64_t total = 0;
    for (const auto& [file, size] : sizes) total += size;
    return total == 0 ? 0.0 : static_cast<double>(asked) / static_cast<double>(total);
  }
};

TEST_P(ServiceFaultTest, TheFirstRunEndsByItsRuleAndASoundServiceCompletes) {
  const ServiceFaultCase& c = GetParam();
  const Outcome& outcome = c.outcome;
  std::vector<std::string> options = {"--fault-prefix", c.scenario == Scenario::kRepair ? "/originals/" : "/patches/"};
  options.insert(options.end(), c.fault->options.begin(), c.fault->options.end());
  Serve(options);
  ResetScenario(outcome.transport, c.scenario);
  const std::unique_ptr<ChildProcess> peer =
      c.fault->peer == Peer::kNone ? nullptr : StartPeer(c.scenario, c.fault->peer);
  const bool fails = outcome.ending == Ending::kFails;
  // The run ends by itself either way.
  const LauncherRun& first = RunLauncher([](const std::wstring&) { return false; });
  const std::string tail = Narrow(Tail(first.log));
  ASSERT_TRUE(first.status.has_value()) << tail;
  EXPECT_TRUE(WIFEXITED(*first.status) && WEXITSTATUS(*first.status) == (fails ? 5 : 0)) << *first.status << "\n" << tail;
  EXPECT_EQ(LastStatus(first.log), fails ? L"ERROR" : L"COMPLETED") << tail;
  if (outcome.told != nullptr) {
    EXPECT_TRUE(Told(first.log, outcome.told)) << tail;
  }
  EXPECT_NE(first.log.find(outcome.logged), std::wstring::npos) << tail;
  if (peer) {
    // Named once at most: on volumes this small the web seeds' ranges often cover a
    // volume before the peer is asked for a block of it. The web seeds brought every
    // file, none came over HTTP.
    std::size_t named = 0;
    for (std::size_t at = first.log.find(kPeerBanned); at != std::wstring::npos; at = first.log.find(kPeerBanned, at + 1))
      ++named;
    EXPECT_LE(named, 1u) << tail;
    for (const std::wstring& line : Lines(first.log)) {
      if (line.find(L"send http request(attempt: ") == std::wstring::npos) continue;
      EXPECT_NE(line.find(L".torrent\""), std::wstring::npos) << Narrow(line);
    }
  }
  // A torrent that the row's own rule ends is not left to the stall.
  EXPECT_EQ(first.log.find(L": no data for "), std::wstring::npos) << tail;
  const double asked = AskedOverSizes(first.requests);
  std::cout << "[ asked    ] " << asked << "x the fetched files' bytes" << std::endl;
  EXPECT_LE(asked, outcome.asked);
  if (!fails) {
    ExpectSecondVersion();
    return;
  }
  if (c.scenario == Scenario::kUpdate) ExpectFirstVersion();
  EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
  Serve({});
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
}

const wchar_t kHttpFailed[] = L"Unable to download updates via HTTP.";
// The line of a torrent file refused for the length it declares.
const wchar_t kTorrentRefused[] = L" expected: not added";
constexpr double kSeedsThenHttp = 4.5;
const wchar_t kSeedDropped[] = L"sent data failing the hash check, dropped for the rest of the run";
const wchar_t kTorrentFailed[] = L"Unable to download updates via torrent.";
// The line that ends a torrent whose every web seed refused it, naming the last seed.
const wchar_t kEverySeedRefused[] = L": every web seed refused the file (last: http://127.0.0.1:";
// The line that ends a torrent whose web seeds were all dropped, naming the last.
const wchar_t kNoSeedLeft[] = L"msg=\"no web seed left: http://127.0.0.1:";
const std::vector<Scenario> kEveryScenario = {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair};
const wchar_t kTorrentComplete[] = L"torrent file complete. file: \"";
// Over HTTP only, five attempts each ask for what the file still lacks.
constexpr double kFiveAttempts = 5.0;

const ServiceFault kServiceFaults[] = {
    {"Status500",
     {"--fail-status", "500"},
     {Scenario::kUpdate},
     {{kHttp, Ending::kFails, L"Unexpected http server response code(500).", kHttpFailed, kFiveAttempts}}},
    {"Status503",
     {"--fail-status", "503"},
     {Scenario::kUpdate},
     {{kHttp, Ending::kFails, L"Unexpected http server response code(503).", kHttpFailed, kFiveAttempts}}},
    // Every answer cut: each attempt adds what it got to the file and asks for the
    // rest, five attempts are not enough.
    {"EveryBodyCut",
     {"--drop-after", "20000", "--drop-first", "0"},
     {Scenario::kUpdate},
     {{kHttp, Ending::kFails, L"send http request(attempt: 5)", kHttpFailed, kFiveAttempts}}},
    // A few cut answers are taken up again from the bytes on disk.
    {"ThreeBodiesCut",
     {"--drop-after", "50000", "--drop-first", "3"},
     {Scenario::kUpdate},
     {{kHttp, Ending::kCompletes, L"http request failed."}}},
    // A cut answer, then the rest asked with Range answered by the whole file.
    {"RangeIgnored",
     {"--drop-after", "50000", "--drop-first", "1", "--ignore-range"},
     {Scenario::kUpdate},
     {{kHttp, Ending::kCompletes, L"http request failed."}}},
    // Web seeds whose answers end short of their range: the server closes in the
    // middle, holds the connection silent, or says with its length that the answer
    // is shorter. A seed is refused at its first such answer, or dropped once it
    // brings too little while it is asked; a torrent without seeds leaves
    // BitTorrent at once: HTTP brings the volume, or the part fails naming a seed.
    {"EveryWebSeedAnswerCut",
     {"--fault-web-seeds", "--drop-after", "8192", "--drop-first", "0"},
     kEveryScenario,
     {{kCombined, Ending::kCompletes, L"bytes short of its range, not asked again"},
      {kBitTorrent, Ending::kFails, kEverySeedRefused, kTorrentFailed}}},
    {"EveryWebSeedAnswerCutThenSilent",
     {"--fault-web-seeds", "--drop-after", "8192", "--drop-first", "0", "--drop-hold"},
     {Scenario::kUpdate},
     {{kCombined, Ending::kCompletes, L"seconds of asking, below the floor of "},
      {kBitTorrent, Ending::kFails, kNoSeedLeft, kTorrentFailed}}},
    {"EveryWebSeedAnswerShortOfItsLength",
     {"--fault-web-seeds", "--short-body", "1000"},
     {Scenario::kFirstInstall, Scenario::kUpdate},
     {{kCombined, Ending::kCompletes, L"seconds of asking, below the floor of "},
      {kBitTorrent, Ending::kFails, kNoSeedLeft, kTorrentFailed}}},
    // Right bytes at 200 bytes a second: hours for the volumes.
    {"WebSeedsDrip",
     {"--fault-web-seeds", "--rate", "200"},
     {Scenario::kUpdate, Scenario::kRepair},
     {{kCombined, Ending::kCompletes, L"seconds of asking, below the floor of "},
      {kBitTorrent, Ending::kFails, kNoSeedLeft, kTorrentFailed}}},
    // Server errors and "come back later" refuse at once, whatever Retry-After says.
    {"WebSeedsStatus503",
     {"--fault-web-seeds", "--fail-status", "503", "--retry-after", "3600"},
     kEveryScenario,
     {{kCombined, Ending::kCompletes, L"refused the file: 503, not asked again"},
      {kBitTorrent, Ending::kFails, kEverySeedRefused, kTorrentFailed}}},
    {"WebSeedsStatus429",
     {"--fault-web-seeds", "--fail-status", "429", "--retry-after", "60"},
     {Scenario::kUpdate},
     {{kCombined, Ending::kCompletes, L"refused the file: 429, not asked again"},
      {kBitTorrent, Ending::kFails, kEverySeedRefused, kTorrentFailed}}},
    // Right but slow seeds keep bringing their volumes.
    {"WebSeedsSlowButRight",
     {"--fault-web-seeds", "--rate", "100000"},
     {Scenario::kFirstInstall, Scenario::kUpdate},
     {{kCombined, Ending::kCompletes, L"torrent file complete. file: \""},
      {kBitTorrent, Ending::kCompletes, L"torrent file complete. file: \""}}},
    {"Slow",
     {"--rate", "1000000"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kHttp, Ending::kCompletes, L"\t\thttp request complete."}}},
    // Torrent files that disagree with the size their file is given are refused before
    // they are added: the file comes over HTTP, or the part fails with the line that
    // names the torrent file and both sizes.
    {"TorrentOnePieceShort",
     {"--torrent-fault", "short"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kCombined, Ending::kCompletes, kTorrentRefused}, {kBitTorrent, Ending::kFails, kTorrentRefused}}},
    {"TorrentOnePieceLong",
     {"--torrent-fault", "long"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kCombined, Ending::kCompletes, kTorrentRefused}, {kBitTorrent, Ending::kFails, kTorrentRefused}}},
    {"Torrent16MiB",
     {"--torrent-fault", "16777216"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kCombined, Ending::kCompletes, kTorrentRefused}, {kBitTorrent, Ending::kFails, kTorrentRefused}}},
    // The right length, every piece hashed from other bytes: the web seeds' right
    // bytes fail, each seed is dropped naming it. Each of a volume's three web seeds
    // may ask for the whole small volume (8 pieces) in its first request, before any
    // piece can fail, and HTTP then brings it once: at most 4x, with a few pieces
    // asked again of a seed not yet dropped.
    {"TorrentOtherHashes",
     {"--torrent-fault", "other-hashes"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kCombined, Ending::kCompletes, kSeedDropped, nullptr, kSeedsThenHttp},
      {kBitTorrent, Ending::kFails, kSeedDropped, nullptr, kSeedsThenHttp}}},
    // A bad peer beside slow but right web seeds: its address is banned at its first
    // failed piece, and the web seeds bring everything over BitTorrent.
    {"BadPeer",
     {"--rate", "100000"},
     {Scenario::kFirstInstall, Scenario::kUpdate, Scenario::kRepair},
     {{kBitTorrent, Ending::kCompletes, kTorrentComplete}, {kCombined, Ending::kCompletes, kTorrentComplete}},
     Peer::kBadBlocks},
    // Without smart_ban in the session the ban is the same.
    {"BadPeerUploadForbidden",
     {"--rate", "100000"},
     {Scenario::kUpdate},
     {{kBitTorrent, Ending::kCompletes, kTorrentComplete}, {kCombined, Ending::kCompletes, kTorrentComplete}},
     Peer::kBadBlocksUploadForbidden},
};

std::vector<ServiceFaultCase> ServiceFaultCases() {
  std::vector<ServiceFaultCase> cases;
  for (const ServiceFault& fault : kServiceFaults)
    for (const Scenario scenario : fault.scenarios)
      for (const Outcome& outcome : fault.outcomes) cases.push_back({&fault, scenario, outcome});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceFaultTest, ::testing::ValuesIn(ServiceFaultCases()),
                         [](const ::testing::TestParamInfo<ServiceFaultCase>& testInfo) {
                           return std::string(testInfo.param.fault->name) + "_" + NameOf(testInfo.param.scenario) + "_" +
                                  NameOf(testInfo.param.outcome.transport);
                         });

// A service that answers nothing keeps the launcher waiting (the transfer gives
// up only after a minute without a byte): the player sees it connecting, the run
// is killed, and a sound service completes the update.
TEST_F(FaultMatrixTest, AStalledServiceIsLeftByAKillAndTheNextRunCompletes) {
  Serve({"--fault-prefix", "/patches/", "--stall"});
  const LauncherRun& first = RunLauncher([&](const std::wstring& log) {
    bool asked = false;
    for (const auto& request : service->ReadRequests()) asked = asked || !VolumeOf(request).empty();
    return asked && log.find(L"send http request(attempt: 1)") != std::wstring::npos;
  });
  EXPECT_FALSE(first.status.has_value());
  // Still connecting, as far as the player can tell.
  EXPECT_EQ(LastStatus(first.log), L"DOWNLOADING") << Narrow(Tail(first.log));
  Serve({});
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
}

// ---------------------------------------------------------------------------
// A volume that arrived whole is damaged on disk before the next run: that run
// finds it out when it unpacks, tells the player and deletes the package's
// volumes; the run after it fetches them again and completes.

class DamagedVolumeTest : public FaultMatrixTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(DamagedVolumeTest, ADamagedVolumeIsFoundAtUnpackAndFetchedAgain) {
  ResetGame(GetParam());
  // The client package's second volume (and its torrent file) comes at a crawl, so
  // the package cannot have been unpacked when the first run is killed: on a busy
  // machine the log trails the work, and a kill at the first whole volume came
  // after the whole package was in.
  Serve({"--fault-prefix", std::string("/patches/client_") + kFirst + "_" + kSecond + ".qxpkg.002", "--rate", "200"});
  const std::wstring complete = GetParam() == kHttp ? L"\t\thttp request complete." : L"torrent file complete. file: \"";
  const LauncherRun& first = RunLauncher([&](const std::wstring& log) { return log.find(complete) != std::wstring::npos; });
  ASSERT_FALSE(first.status.has_value()) << Narrow(Tail(first.log));
  Serve({});
  // The first volume that arrived whole, by the log.
  std::string name;
  std::string pending;
  for (const std::wstring& line : Lines(first.log)) {
    if (line.find(L"send http request(attempt: ") != std::wstring::npos) pending = Narrow(Quoted(line, L"file: \""));
    if (line.find(complete) != std::wstring::npos) {
      name = GetParam() == kHttp ? pending : Narrow(Quoted(line, L"file: \""));
      break;
    }
  }
  ASSERT_FALSE(name.empty());
  const fs::path volume = Game() / "Updates" / name;
  ASSERT_TRUE(fs::exists(volume)) << volume;
  std::string bytes = ReadBytes(volume);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  WriteBytes(volume, bytes);

  // The unpacking finds it out: the run ends telling the player (from the window's
  // thread), and the package's volumes are deleted (the line comes just before):
  // wait for all of it.
  const std::wstring damaged = L"The downloaded update is damaged. It will be downloaded again.";
  const LauncherRun& second = RunLauncher([&](const std::wstring& log) {
    return log.find(L"Deletion of invalid patch: \"") != std::wstring::npos && !fs::exists(volume) &&
           LastStatus(log) == L"ERROR" && Told(log, damaged);
  });
  EXPECT_EQ(LastStatus(second.log), L"ERROR") << Narrow(Tail(second.log));
  EXPECT_TRUE(Told(second.log, damaged)) << Narrow(Tail(second.log));
  ExpectFirstVersion();
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion({name});
}

INSTANTIATE_TEST_SUITE_P(Transports, DamagedVolumeTest, ::testing::Values(kHttp, kBitTorrent),
                         [](const ::testing::TestParamInfo<Transport>& testInfo) {
                           return testInfo.param == kHttp ? "Http" : "BitTorrent";
                         });

// ---------------------------------------------------------------------------
// A full disk: a small file system over the folder the launcher writes to. The
// player is told, the game stays whole, and a run with space completes.

struct FullDisk {
  const char* name;
  SmallDisk disk;
  const wchar_t* told;
  const char* phase;  // the update's phase the first run ends in
};

void PrintTo(const FullDisk& full, std::ostream* out) { *out << full.name; }

class FullDiskTest : public FaultMatrixTest, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(FullDiskTest, ThePlayerIsToldAndARunWithSpaceCompletes) {
  if (!SmallDisksWork()) GTEST_SKIP() << "no tmpfs in a user namespace on this machine";
  const FullDisk& full = GetParam();
  const LauncherRun& first = RunLauncher(
      [&](const std::wstring& log) {
        return LastStatus(log) == L"ERROR" && Told(log, full.told);
      },
      240s, full.disk);
  EXPECT_EQ(LastStatus(first.log), L"ERROR") << Narrow(Tail(first.log));
  EXPECT_TRUE(Told(first.log, full.told)) << Narrow(Tail(first.log));
  EXPECT_EQ(PhaseOf(first.log), full.phase);
  ExpectFirstVersion();
  EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
}

// Whichever stage meets the full disk says how much the update still needs there.
const FullDisk kFullDisks[] = {
    {"WhileDownloading", {"Updates", "96k"}, L"KB required.", "start"},
    {"WhileUnpacking", {"UpdatesData", "256k"}, L"KB required.", "unpack"},
    // The package unpacks, the files it rebuilds do not fit beside it: the install
    // stops before the game is touched.
    {"WhileInstalling", {"UpdatesData", "640k"}, L"MB required.", "install"},
};

INSTANTIATE_TEST_SUITE_P(Folders, FullDiskTest, ::testing::ValuesIn(kFullDisks),
                         [](const ::testing::TestParamInfo<FullDisk>& testInfo) { return testInfo.param.name; });

}  // namespace
