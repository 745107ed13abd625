// The launcher's main job end to end: the real program, without a display, takes a
// sample game from its first version to its second over HTTP from the local update
// service, also when it is killed on the way or finds a damaged volume, and by
// BitTorrent from the service's web seeds, falling back to HTTP for a volume
// whose torrent file is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/SevenZipPackages.h"
#include "Support/SmallDisk.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/Utf16Text.h"
#include "Support/WaitFor.h"
#include "Support/ZstdFrames.h"

namespace {

using qx::test::Differences;
using qx::test::GameTree;
using qx::test::ReadBytes;
using qx::test::WriteBytes;

namespace fs = std::filesystem;
using qx::test::ChildProcess;
using qx::test::UpdateServiceProcess;
using namespace std::chrono_literals;

constexpr const char* kFirst = "1.0.0.1";
constexpr const char* kSecond = "1.0.0.2";

// Files that only an unfinished operation leaves.
std::vector<std::string> Leftovers(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    for (const char* suffix : {".download", ".killme", ".temp", ".previous"}) {
      const std::string tail(suffix);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        found.push_back(fs::relative(entry.path(), root).string());
    }
  }
  return found;
}

// The launcher endpoint's event names in the order the service received them.
std::vector<std::string> EventNames(const UpdateServiceProcess& service) {
  const std::string prefix = "/stats/launcher/";
  std::vector<std::string> names;
  for (const auto& record : service.ReadStatistics()) {
    if (record.target.rfind(prefix, 0) == 0) {
      names.push_back(record.target.substr(prefix.size(), record.target.find('?') - prefix.size()));
    }
  }
  return names;
}

class UpdateRunProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    service = new UpdateServiceProcess(Sample() / "repository");
    made = MakeSample(Sample(), *service, "65536");
  }
  // A sample game of two versions in the folder, served by the service.
  static bool MakeSample(const fs::path& folder, const UpdateServiceProcess& at, const std::string& volumeSize) {
    ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH, {"--output", folder.string(), "--service-url", at.Url(""),
                                                  "--versions", "2", "--size", "1500000", "--volume-size", volumeSize});
    maker.ReadAll(5min);
    const std::optional<int> status = maker.Wait(5min);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  static void TearDownTestSuite() {
    delete service;
    delete suiteDir;
  }

  void SetUp() override {
    ASSERT_TRUE(made) << "the sample game was not made";
    Install(Sample());
  }

  // The sample's first version with the launcher beside it, as the game folder (or
  // the sample's other game folder named).
  void Install(const fs::path& sample, const char* folder = "installed") const {
    fs::copy(sample / folder, Game(), fs::copy_options::recursive);
    fs::copy_file(QX_LAUNCHER_PATH, Game() / "altv_launcher");
    for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"}) {
      fs::copy_file(fs::path(PNXDIFF_MODULE_DIR) / library, Game() / library);
    }
    // The sample game ships its client, which the launcher looks for at the end.
    // HTTP only; once done, the background run closes itself at once.
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string transport = "<launcher_transport>3<";
    cfg.replace(cfg.find(transport), transport.size(), "<launcher_transport>2<");
    cfg.insert(cfg.rfind("</info>"), "\t<auto_update>2</auto_update>\r\n\t<auto_close_period_bg>0</auto_close_period_bg>\r\n");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "runtime");
    fs::permissions(root.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  // 1 BitTorrent only, 2 HTTP only, 3 both.
  void UseTransport(int transport) const {
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string http = "<launcher_transport>2<";
    cfg.replace(cfg.find(http), http.size(), "<launcher_transport>" + std::to_string(transport) + "<");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  // The download speed limit of the preferences, in bytes per second (0: none).
  void LimitDownloadSpeed(std::uint32_t bytesPerSecond) const {
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string tag = "<downloading_speed_limit>";
    const std::size_t at = cfg.find(tag);
    if (at != std::string::npos) cfg.erase(at, cfg.find('\n', at) + 1 - at);
    cfg.insert(cfg.rfind("</info>"), "\t" + tag + std::to_string(bytesPerSecond) + "</downloading_speed_limit>\r\n");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  // The logged lines that hold the fragment.
  std::size_t CountLogged(const std::wstring& fragment) const {
    const std::wstring text = Log();
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::wstring::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
  }

  // The update service's files for a run of its own: the sample's answers and packages,
  // every answer pointing at the service, and a launcher part of two steps (from
  // "unknown" to 1.0.0.2 and on to 1.0.0.3), each bringing this launcher as the staged
  // copy of itself.
  static void MakeLauncherRepository(const fs::path& repository, const std::string& sampleUrl, const std::string& url,
                                     const fs::path& launcher = QX_LAUNCHER_PATH) {
    CopySampleRepository(repository, sampleUrl, url);
    OfferLauncher(repository, url, launcher);
  }
  // The launcher part's two steps, each bringing the program as the staged launcher; the
  // packages' names end with the tag.
  static void OfferLauncher(const fs::path& repository, const std::string& url, const fs::path& launcher,
                            const std::string& tag = "") {
    const fs::path staged = repository / "staged";
    fs::remove_all(staged);
    fs::create_directories(staged);
    fs::copy_file(launcher, staged / "altv_launcher.update");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"unknown", "1.0.0.2"}, {"1.0.0.2", "1.0.0.3"}}) {
      const std::string id = "launcher_" + from + "_" + to + tag;
      const std::vector<fs::path> volumes = qx::test::MakePackage(staged, repository / "patches", id, 64 << 20, false);
      ASSERT_EQ(volumes.size(), 1u);
      const std::string volume = url + "/patches/" + volumes[0].filename().string();
      WriteBytes(repository / "updates" / "launcher" / (from + ".xml"),
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n\t<target>launcher</target>\r\n"
                 "\t<reference_repository>" + url + "/originals/</reference_repository>\r\n"
                 "\t<parts><part name=\"launcher\" latest=\"" + (to == "1.0.0.3" ? "1" : "0") + "\"/></parts>\r\n"
                 "\t<version_from>" + from + "</version_from>\r\n\t<version_to>" + to + "</version_to>\r\n"
                 "\t<content><item patchid=\"" + id + "\"><name>" + volumes[0].filename().string() + "</name><size>" +
                 std::to_string(fs::file_size(volumes[0])) + "</size><http name=\"127.0.0.1\">" + volume +
                 "</http></item></content>\r\n</patch>\r\n");
    }
    WriteBytes(repository / "updates" / "launcher" / "latest", "1.0.0.3\n");
  }

  // The sample's answers and packages, every answer pointing at the service at the url.
  static void CopySampleRepository(const fs::path& repository, const std::string& sampleUrl, const std::string& url) {
    for (const char* folder : {"updates", "patches"}) {
      fs::copy(Sample() / "repository" / folder, repository / folder, fs::copy_options::recursive);
    }
    for (const auto& entry : fs::recursive_directory_iterator(repository / "updates")) {
      if (entry.path().extension() != ".xml") continue;
      std::string text = ReadBytes(entry.path());
      for (std::size_t at = text.find(sampleUrl); at != std::string::npos; at = text.find(sampleUrl, at + url.size())) {
        text.replace(at, sampleUrl.size(), url);
      }
      WriteBytes(entry.path(), text);
    }
  }

  struct PackedFile {
    std::string name;
    std::string bytes;
    bool runnable = true;
  };
  // A launcher part of one step, from "unknown" to 1.0.0.2, whose package (of the
  // name) holds the files; its version's check list has the lines, when given.
  static void OfferLauncherPackage(const fs::path& repository, const std::string& url,
                                   const std::vector<PackedFile>& files,
                                   const std::string& id = "launcher_unknown_1.0.0.2",
                                   const std::string& checkList = std::string()) {
    const fs::path list = repository / "originals" / "altv_1.0.0.2_launcher.filelist.txt";
    fs::remove(list);
    if (!checkList.empty()) {
      fs::create_directories(list.parent_path());
      WriteBytes(list, checkList);
    }
    const fs::path staged = repository / "staged";
    fs::remove_all(staged);
    fs::create_directories(staged);
    for (const PackedFile& file : files) {
      WriteBytes(staged / file.name, file.bytes);
      fs::permissions(staged / file.name,
                      file.runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    }
    const std::vector<fs::path> volumes = qx::test::MakePackage(staged, repository / "patches", id, 64 << 20, false);
    ASSERT_EQ(volumes.size(), 1u);
    fs::create_directories(repository / "updates" / "launcher");
    WriteBytes(repository / "updates" / "launcher" / "unknown.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n\t<target>launcher</target>\r\n"
               "\t<reference_repository>" + url + "/originals/</reference_repository>\r\n"
               "\t<parts><part name=\"launcher\" latest=\"1\"/></parts>\r\n"
               "\t<version_from>unknown</version_from>\r\n\t<version_to>1.0.0.2</version_to>\r\n"
               "\t<content><item patchid=\"" + id + "\"><name>" + volumes[0].filename().string() + "</name><size>" +
               std::to_string(fs::file_size(volumes[0])) + "</size><http name=\"127.0.0.1\">" + url + "/patches/" +
               volumes[0].filename().string() + "</http></item></content>\r\n</patch>\r\n");
    WriteBytes(repository / "updates" / "launcher" / "latest", "1.0.0.2\n");
  }

  // The check list's line of a file of the bytes: "<path>\t<size>\t<Adler-32>".
  static std::string CheckListLine(const std::string& path, const std::string& bytes, std::uint32_t flip = 0) {
    const auto sum = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                                        static_cast<uInt>(bytes.size())));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", sum ^ flip);
    return path + "\t" + std::to_string(bytes.size()) + "\t" + hex + "\n";
  }

  // A normal run (the player's), or a background one, whose standard error goes to the file.
  ChildProcess StartSaying(bool background, const fs::path& errors) const {
    return ChildProcess("/bin/sh", {"-c", background ? "exec \"$0\" -background 2>\"$1\"" : "exec \"$0\" 2>\"$1\"",
                                    (Game() / "altv_launcher").string(), errors.string()},
                        Environment());
  }

  // Not gone, and not only waiting for whoever adopted it to take its status.
  static bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 1, 3, " Z ") != 0;
  }
  // The ids of the launchers running from the game folder: each listens for
  // come-forward requests on a socket named after it.
  std::vector<pid_t> RunningLaunchers() const {
    std::vector<pid_t> found;
    const fs::path folder = root.Path() / "runtime" / "altv-launcher";
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("window-", 0) != 0) continue;
      const pid_t pid = std::atoi(name.c_str() + 7);
      if (pid > 0 && Runs(pid)) found.push_back(pid);
    }
    return found;
  }
  // Closes every launcher of the game folder as the player would, and waits until each is gone.
  bool CloseRunningLaunchers() const {
    for (const pid_t pid : RunningLaunchers()) ::kill(pid, SIGTERM);
    return qx::test::WaitFor([&] { return RunningLaunchers().empty(); }, 60s);
  }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  fs::path Game() const { return root.Path() / gameFolder; }

  std::map<std::string, std::string> Environment() const {
    return {{"XDG_CONFIG_HOME", (root.Path() / "config").string()},
            {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            // The local service serves as web seed.
            {"QX_LOCAL_WEB_SEEDS", "1"},
            // Failed attempts, stalls and the idle shutdown's last phase pass in moments.
            {"QX_SHORT_WAITS", "1"}};
  }

  ChildProcess Start() const { return ChildProcess((Game() / "altv_launcher").string(), {"-background"}, Environment()); }

  // A background run whose standard error goes to the file; with a small disk over a
  // folder of the game.
  ChildProcess StartKeepingErrors(const fs::path& errors, const qx::test::SmallDisk& disk = {}) const {
    const std::string launcher = (Game() / "altv_launcher").string();
    if (disk.size.empty()) {
      return ChildProcess("/bin/sh", {"-c", "exec \"$0\" -background 2>\"$1\"", launcher, errors.string()},
                          Environment());
    }
    fs::create_directories(Game() / disk.folder);
    return ChildProcess("/usr/bin/unshare",
                        {"-rm", "sh", "-c", std::string(qx::test::kSmallDiskMount) + " -background 2>\"$4\"", "sh",
                         disk.size, (Game() / disk.folder).string(), launcher, errors.string()},
                        Environment());
  }

  // Everything logged so far, over every run (a backup log first).
  std::wstring Log() const {
    std::wstring text;
    for (const char* name : {"altv_launcher.log.bak", "altv_launcher.log"}) {
      if (fs::exists(Game() / name)) text += qx::test::DecodeUtf16Le(ReadBytes(Game() / name));
    }
    return text;
  }
  bool Logged(const std::wstring& fragment, std::size_t from = 0) const {
    return Log().find(fragment, from) != std::wstring::npos;
  }

  // Runs the launcher until its update is over and it has closed itself, idle
  // afterwards; a failure shown on the page ends the test instead.
  void RunToCompletion() {
    const std::size_t from = Log().size();
    ChildProcess launcher = Start();
    std::optional<int> status;
    const bool over = qx::test::WaitFor(
        [&] {
          status = launcher.Wait(0ms);
          return status.has_value() || Logged(L"Page status (ERROR)", from);
        },
        240s);
    if (!status) {
      launcher.Kill(SIGKILL);
      launcher.Wait();
    }
    ASSERT_TRUE(over) << "the update did not end:\n"
                      << qx::platform::ToUtf8(Log().substr(std::max(from, Log().size() - std::min<std::size_t>(Log().size(), 6000))));
    ASSERT_TRUE(Logged(L"\t\tUpdate complete\r\n", from)) << qx::platform::ToUtf8(Log().substr(from));
    ASSERT_TRUE(status.has_value()) << "the launcher did not close itself";
    // An ordinary end: the idle shutdown (reason 5) of a background run.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(Logged(L"\t\tStop. Mode: background; Reason: idle shutdown; Code: 0x010000C5", from)) << qx::platform::ToUtf8(Log().substr(from));
  }

  // The game at the version, both parts, with the launcher's preferences saying so.
  void InstallAt(const std::string& version) const {
    for (const auto& entry : fs::directory_iterator(Game())) {
      if (qx::test::LauncherEntries().count(entry.path().filename().string()) == 0) fs::remove_all(entry.path());
    }
    fs::copy(Sample() / "expected" / version, Game(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    for (const std::string part : {"client", "content"}) {
      const std::string tag = "<" + part + "_ver>" + kFirst + "<";
      cfg.replace(cfg.find(tag), tag.size(), "<" + part + "_ver>" + version + "<");
    }
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  // Asks the update service at the address for the game's updates.
  void AskService(const std::string& url) const {
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string item = "<item>" + service->Url("/patch_info") + "</item>";
    cfg.replace(cfg.find(item), item.size(), "<item>" + url + "</item>");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }

  // Starts the launcher, kills it once the line is logged, and waits for its end.
  void KillWhenLogged(const std::wstring& line) {
    const std::size_t from = Log().size();
    ChildProcess launcher = Start();
    const bool seen = qx::test::WaitFor([&] { return Logged(line, from); }, 180s);
    launcher.Kill(SIGKILL);
    launcher.Wait();
    ASSERT_TRUE(seen) << qx::platform::ToUtf8(line);
  }

  // Ends (SIGTERM) every process that runs the game's launcher and waits until none does.
  bool EndLaunchersOfTheGame() const {
    const fs::path program = Game() / "altv_launcher";
    const auto running = [&] {
      std::vector<pid_t> found;
      for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == program) found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
      }
      return found;
    };
    for (const pid_t pid : running()) ::kill(pid, SIGTERM);
    return qx::test::WaitFor([&] { return running().empty(); }, 60s);
  }

  // Each volume request with its outcome, over every run: a volume that arrived
  // whole is never asked for again.
  std::vector<std::string> VolumesFetchedTwice() const {
    std::set<std::wstring> complete;
    std::vector<std::string> twice;
    std::wstring pending;
    const std::wstring text = Log();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find(L"\r\n", at);
      const std::wstring line = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
      at = end == std::wstring::npos ? text.size() : end + 2;
      const std::size_t file = line.find(L"send http request(attempt: ");
      if (file != std::wstring::npos) {
        const std::size_t name = line.find(L"file: \"", file) + 7;
        pending = line.substr(name, line.find(L'"', name) - name);
        if (complete.count(pending) != 0) twice.push_back(qx::platform::ToUtf8(pending));
      } else if (line.find(L"\t\thttp request complete.") != std::wstring::npos && !pending.empty()) {
        complete.insert(pending);
        pending.clear();
      }
    }
    return twice;
  }

  void ExpectSecondVersion(const fs::path& sample = Sample()) {
    EXPECT_EQ(Differences(GameTree(Game()), GameTree(sample / "expected" / kSecond)), std::vector<std::string>{});
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    for (const char* part : {"client", "content"}) {
      EXPECT_NE(cfg.find(std::string("<") + part + "_ver>" + kSecond + "<"), std::string::npos) << cfg;
    }
    EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
  }

  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline bool made = false;
  qx::test::TempDir root;
  std::string gameFolder = "game";
};

TEST_F(UpdateRunProgramTest, TakesTheGameToItsSecondVersionOverHttp) {
  ASSERT_NE(Differences(GameTree(Game()), GameTree(Sample() / "expected" / kSecond)), std::vector<std::string>{});
  ASSERT_EQ(Differences(GameTree(Game()), GameTree(Sample() / "expected" / kFirst)), std::vector<std::string>{});
  const std::size_t statsBefore = service->ReadStatistics().size();
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();

  // The page's last status is the completion.
  const std::wstring log = Log();
  const std::size_t last = log.rfind(L"Page status (");
  ASSERT_NE(last, std::wstring::npos);
  EXPECT_EQ(log.compare(last, 23, L"Page status (COMPLETED)"), 0) << qx::platform::ToUtf8(log.substr(last, 200));

  // The statistics saw the run from its start to its end, in order.
  ASSERT_TRUE(qx::test::WaitFor([&] {
    const auto names = EventNames(*service);
    return std::find(names.begin() + std::min(statsBefore, names.size()), names.end(),
                     "game_installation_finished") != names.end();
  }, 30s));
  const auto names = EventNames(*service);
  std::vector<std::string> run(names.begin() + std::min(statsBefore, names.size()), names.end());
  std::size_t at = 0;
  for (const char* event : {"update_request", "game_installation_started", "game_part_download_started",
                            "game_part_download_finished", "game_part_unpack_started", "game_part_unpack_finished",
                            "game_part_install_started", "game_part_install_finished", "game_installation_finished"}) {
    const auto found = std::find(run.begin() + at, run.end(), event);
    ASSERT_NE(found, run.end()) << event;
    at = static_cast<std::size_t>(found - run.begin());
  }
}

// A folder name is bytes, and need not be UTF-8: in such a game folder the update is
// exact all the same, the service file's deletions (a file and a whole folder) and
// the clean-up of the launcher's own folders included.
TEST_F(UpdateRunProgramTest, AGameFolderWhoseNameIsNotUtf8IsUpdatedExactly) {
  fs::remove_all(Game());
  gameFolder = "game\xFF";
  ASSERT_NO_FATAL_FAILURE(Install(Sample()));
  // What the clean-up removes: an update file over a week old, a stray entry of the
  // work folder, a leftover temporary file.
  const fs::path old = Game() / "Updates" / "old.qxpkg.001";
  WriteBytes(old, "old");
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  WriteBytes(Game() / "UpdatesData" / "stale" / "left.bin", "left");
  WriteBytes(Game() / "UpdatesData" / "temp" / "left.bin.0a1b2c3d.temp", "left");
  // The second version deletes these through its service file.
  ASSERT_TRUE(fs::exists(Game() / "cache" / "stale1.tmp"));
  ASSERT_TRUE(fs::is_directory(Game() / "legacy1"));

  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
  EXPECT_FALSE(fs::exists(Game() / "cache" / "stale1.tmp"));
  EXPECT_FALSE(fs::exists(Game() / "legacy1"));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(Game() / "UpdatesData" / "stale"));
  EXPECT_FALSE(fs::exists(Game() / "UpdatesData" / "temp" / "left.bin.0a1b2c3d.temp"));
  EXPECT_TRUE(fs::is_directory(Game() / "UpdatesData" / "temp"));
  EXPECT_EQ(CountLogged(L"leaves the game folder"), 0u);
  EXPECT_EQ(CountLogged(L"not inside the game folder"), 0u);
}

// The start-up makes the launcher's own folders: a file or a link in their place goes
// (a link as the link, never what it leads to) and the update ends at the next version.
TEST_F(UpdateRunProgramTest, WhatStandsInPlaceOfTheWorkFoldersAtTheStartGoes) {
  const fs::path outside = root.Path() / "outside";
  struct Case {
    const char* name;
    const char* at;
    std::optional<fs::path> linkTo;  // none: a file
  };
  const Case cases[] = {
      {"a file in place of the patch folder", "Updates", std::nullopt},
      {"a link in place of the patch folder", "Updates", outside},
      {"a file in place of the temporary folder", "UpdatesData/temp", std::nullopt},
      {"a dangling link in place of the temporary folder", "UpdatesData/temp", outside / "missing"},
      {"a link in place of the work folder", "UpdatesData", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    fs::remove_all(outside);
    WriteBytes(outside / "kept.txt", "kept");
    ASSERT_NO_FATAL_FAILURE(SetUp());
    fs::remove_all(Game() / c.at);
    fs::create_directories((Game() / c.at).parent_path());
    if (c.linkTo) {
      fs::create_symlink(*c.linkTo, Game() / c.at);
    } else {
      WriteBytes(Game() / c.at, "in the way");
    }
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
    for (const char* own : {"Updates", "UpdatesData", "UpdatesData/temp"})
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(Game() / own))) << own;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadBytes(outside / "kept.txt"), "kept");
  }
}

TEST_F(UpdateRunProgramTest, AKilledRunIsTakenUpAgainWithoutFetchingAVolumeTwice) {
  const std::pair<const char*, std::wstring> steps[] = {
      {"download", L"\t\thttp request complete.\r\n"},
      {"unpack", L"\t\tUnpacking patches...\r\n"},
      {"install", L"\t\tInstalling patches...\r\n"},
  };
  for (const auto& [step, line] : steps) {
    SCOPED_TRACE(step);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    ASSERT_NO_FATAL_FAILURE(KillWhenLogged(line));
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
    EXPECT_EQ(VolumesFetchedTwice(), std::vector<std::string>{});
  }
}

// SIGTERM and SIGINT close the launcher as the player's close does: the update stops
// where it is, the preferences stay as the run saved them, the word of a close by the
// user ends the run, and the next run takes the update up without fetching a
// finished volume again.
TEST_F(UpdateRunProgramTest, AnEndSignalStopsTheUpdateAndTheNextRunTakesItUp) {
  const std::pair<int, std::wstring> signals[] = {{SIGTERM, L"SIGTERM"}, {SIGINT, L"SIGINT"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(signal);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    // A volume takes two seconds: the update is still under way when the signal comes.
    LimitDownloadSpeed(32768);
    const std::size_t from = Log().size();
    ChildProcess launcher = Start();
    const bool underWay = qx::test::WaitFor([&] { return Logged(L"\t\thttp request complete.\r\n", from); }, 180s);
    launcher.Kill(signal);
    const std::string output = launcher.ReadAll(60s);
    const std::optional<int> status = launcher.Wait(60s);
    ASSERT_TRUE(underWay);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_NE(output.find("exit_code=0x010000C3\n"), std::string::npos) << output;
    EXPECT_TRUE(Logged(L"\t\tSignal " + name + L" received: closing the application\r\n", from));
    EXPECT_TRUE(Logged(L"\t\tStop. Mode: background; Reason: user closed; Code: 0x010000C3\r\n", from))
        << qx::platform::ToUtf8(Log().substr(from));
    EXPECT_FALSE(Logged(L"\t\tUpdate complete\r\n", from));
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    EXPECT_NE(cfg.find("<downloading_speed_limit>32768<"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find(std::string("<content_ver>") + kFirst + "<"), std::string::npos) << cfg;

    LimitDownloadSpeed(0);
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
    EXPECT_EQ(VolumesFetchedTwice(), std::vector<std::string>{});
  }
}

TEST_F(UpdateRunProgramTest, ADamagedVolumeIsFoundAtUnpackAndFetchedAgain) {
  // A whole volume on disk with one byte flipped, as a bad disk or transfer leaves it.
  const std::string name = std::string("client_") + kFirst + "_" + kSecond + ".qxpkg.002";
  std::string bytes = ReadBytes(Sample() / "repository" / "patches" / name);
  ASSERT_GT(bytes.size(), 100u);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  WriteBytes(Game() / "Updates" / name, bytes);

  // The line comes just before the volumes are deleted: wait for both.
  const std::size_t from = Log().size();
  ChildProcess launcher = Start();
  const bool deleted = qx::test::WaitFor(
      [&] { return Logged(L"Deletion of invalid patch: \"", from) && !fs::exists(Game() / "Updates" / name); }, 180s);
  launcher.Kill(SIGKILL);
  launcher.Wait();
  ASSERT_TRUE(deleted) << "the damaged volume was not deleted";
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
}

// A check asked for on a part whose step leads to its newest version runs first:
// it repairs a damaged file that the step's difference would not apply to, and
// the update then goes through.
TEST_F(UpdateRunProgramTest, ACheckAskedForRepairsThePartBeforeItsUpdate) {
  std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
  const std::string options = "<options>default<";
  cfg.replace(cfg.find(options), options.size(), "<options>default;integrity_client<");
  WriteBytes(Game() / "altv_launcher.cfg", cfg);
  const fs::path damaged = Game() / "bin" / "audio.dll";
  fs::resize_file(damaged, fs::file_size(damaged) / 2);

  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
  EXPECT_EQ(ReadBytes(Game() / "altv_launcher.cfg").find("integrity_client"), std::string::npos);
  const std::wstring log = Log();
  const std::size_t checked = log.find(L"\t\tIntegrity check complete for target client\r\n");
  ASSERT_NE(checked, std::wstring::npos) << qx::platform::ToUtf8(log);
  EXPECT_LT(log.find(L"\t\tPart \"client\" needs integrity. Switching to integrity state...\r\n"), checked);
  EXPECT_TRUE(Logged(L"\t\tInstalling patches...\r\n", checked));
}

TEST_F(UpdateRunProgramTest, TakesTheGameToItsSecondVersionByBitTorrentFromTheWebSeeds) {
  UseTransport(1);
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
  EXPECT_GT(CountLogged(L"\t\ttorrent file complete. file: \""), 0u);
  // No volume came over HTTP.
  EXPECT_EQ(CountLogged(L"\t\tsend http request(attempt: 1). file: \""), 0u);
}

TEST_F(UpdateRunProgramTest, BothTransportsFetchAVolumeWithoutTorrentFileOverHttp) {
  // The torrent address of one volume answers 404.
  const std::string name = std::string("client_") + kFirst + "_" + kSecond + ".qxpkg.001";
  const fs::path torrent = Sample() / "repository" / "patches" / (name + ".torrent");
  const fs::path hidden = root.Path() / "hidden.torrent";
  fs::rename(torrent, hidden);
  struct PutBack {
    fs::path from, to;
    ~PutBack() { fs::rename(from, to); }
  } putBack{hidden, torrent};

  UseTransport(3);
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion();
  const std::wstring wide(name.begin(), name.end());
  EXPECT_EQ(CountLogged(L"\t\tsend http request(attempt: 1). file: \"" + wide + L"\""), 1u);
  EXPECT_EQ(CountLogged(L"\t\ttorrent file complete. file: \"" + wide + L"\""), 0u);
  EXPECT_GT(CountLogged(L"\t\ttorrent file complete. file: \""), 0u);
}

// A BitTorrent download killed halfway is taken up from its ".download" file: the
// pieces already there are kept, the second run fetches only the rest, and the
// update ends at the second version.
TEST_F(UpdateRunProgramTest, AKilledTorrentDownloadResumesFromItsPartialFile) {
  // A game of its own with one volume per package, whose volumes the service sends
  // slowly enough for the kill to find one half there.
  qx::test::TempDir own;
  const fs::path sample = own.Path() / "sample";
  const fs::path patches = sample / "repository" / "patches";
  fs::create_directories(sample / "repository");
  UpdateServiceProcess slow(sample / "repository", {"--fault-prefix", "/patches/", "--rate", "131072"});
  ASSERT_TRUE(MakeSample(sample, slow, "16777216"));
  fs::remove_all(Game());
  ASSERT_NO_FATAL_FAILURE(Install(sample));
  UseTransport(1);

  // Killed once a volume's download holds a few pieces but not yet all of it.
  constexpr std::uintmax_t kBlock = 16384;
  fs::path partial;
  {
    ChildProcess launcher = Start();
    const bool grown = qx::test::WaitFor(
        [&] {
          std::error_code error;
          for (const auto& entry : fs::directory_iterator(Game() / "Updates", error)) {
            if (entry.path().extension() != ".download") continue;
            struct stat info {};
            if (::stat(entry.path().c_str(), &info) != 0) continue;
            const auto stored = static_cast<std::uintmax_t>(info.st_blocks) * 512;
            if (stored >= 4 * kBlock && stored + kBlock < fs::file_size(patches / entry.path().stem(), error)) {
              partial = entry.path();
              return true;
            }
          }
          return false;
        },
        180s);
    launcher.Kill(SIGKILL);
    launcher.Wait();
    ASSERT_TRUE(grown) << qx::platform::ToUtf8(Log());
  }
  const std::string volume = partial.stem().string();
  const std::string whole = ReadBytes(patches / volume);
  const std::string kept = ReadBytes(partial);
  std::uintmax_t keptBytes = 0;
  for (std::size_t at = 0; at < kept.size() && at < whole.size(); at += kBlock) {
    if (kept.compare(at, kBlock, whole, at, kBlock) == 0 && kept.find_first_not_of('\0', at) < at + kBlock)
      keptBytes += std::min<std::uintmax_t>(kBlock, whole.size() - at);
  }
  ASSERT_GT(keptBytes, 0u) << volume;
  ASSERT_LT(keptBytes, whole.size()) << volume;

  const std::size_t statsBefore = slow.ReadStatistics().size();
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion(sample);
  EXPECT_EQ(CountLogged(L"\t\tsend http request(attempt: 1). file: \""), 0u);

  // The second run's report of the part's download: the volume less the pieces kept.
  const std::string part = volume.substr(0, volume.find('_'));
  std::optional<std::uintmax_t> fetched;
  const auto records = slow.ReadStatistics();
  for (std::size_t i = statsBefore; i < records.size(); ++i) {
    const std::string& target = records[i].target;
    if (target.find("/game_part_download_finished?") == std::string::npos ||
        target.find("&" + part + "_version_from=") == std::string::npos)
      continue;
    const std::size_t at = target.find("&amount_of_data=");
    if (at != std::string::npos) fetched = std::stoull(target.substr(at + 16));
  }
  ASSERT_TRUE(fetched.has_value()) << part;
  EXPECT_LT(*fetched, whole.size());
  EXPECT_GE(*fetched, whole.size() - keptBytes);
}

// A torrent origin that drips two bytes a second holds a part's torrent files for
// one deadline, however many volumes the part has: a few are asked for side by
// side, once each, and every volume then comes over HTTP. Fetched one after
// another with five attempts of a minute each, as they once were, a part of a
// dozen volumes would hold the update for an hour; this one ends well within
// minutes.
TEST_F(UpdateRunProgramTest, ATricklingTorrentOriginHoldsAnUpdateOfManyVolumesForOneDeadline) {
  qx::test::TempDir own;
  const fs::path sample = own.Path() / "sample";
  const fs::path patches = sample / "repository" / "patches";
  fs::create_directories(sample / "repository");
  const std::string client = std::string("client_") + kFirst + "_" + kSecond + ".qxpkg.";
  // Only the client's torrent files drip; its volumes, and the other part, come at once.
  UpdateServiceProcess trickling(sample / "repository", {"--fault-prefix", "/patches/" + client, "--fault-suffix",
                                                         ".torrent", "--endless", "--rate", "2"});
  ASSERT_TRUE(MakeSample(sample, trickling, "8192"));
  std::size_t volumes = 0;
  for (const auto& entry : fs::directory_iterator(patches)) {
    const std::string name = entry.path().filename().string();
    volumes += name.rfind(client, 0) == 0 && entry.path().extension() != ".torrent";
  }
  ASSERT_GE(volumes, 12u);
  fs::remove_all(Game());
  ASSERT_NO_FATAL_FAILURE(Install(sample));
  UseTransport(3);

  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  ExpectSecondVersion(sample);
  std::size_t asked = 0;
  for (const auto& request : trickling.ReadRequests()) {
    const std::string& target = request.target;
    asked += target.rfind("/patches/" + client, 0) == 0 && target.size() > 8 &&
             target.compare(target.size() - 8, 8, ".torrent") == 0;
  }
  EXPECT_GE(asked, 1u);
  EXPECT_LE(asked, 4u);
  EXPECT_EQ(CountLogged(L"\t\tsend http request(attempt: 2). url: \""), 0u);
  EXPECT_EQ(CountLogged(L"\t\tsend http request(attempt: 1). file: \"" + std::wstring(client.begin(), client.end())),
            volumes);
}

// The sample's update.xml, with texts replaced.
std::string AnswerOf(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& replaced) {
  std::string text = ReadBytes(file);
  for (const auto& [from, to] : replaced) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// An update whose from-version is not the installed one would rebuild the files from
// the wrong base, and one that leads back to versions this run has updated from
// would be installed again and again: the run ends telling the player, asking the
// service no more, and without touching the game for an answer it refused.
TEST_F(UpdateRunProgramTest, AnAnswerThatDoesNotLeadOnFromTheInstalledVersionEndsTheRun) {
  const fs::path updates = Sample() / "repository" / "updates" / "client";
  struct Case {
    const char* name;
    const char* installed;
    // The service's answers: the client's version asked with, and the answer.
    std::vector<std::pair<std::string, std::string>> answers;
    std::size_t queries;
    std::size_t installs;
  };
  const Case cases[] = {
      {"the step to the installed version, answered again", kSecond, {{kSecond, ReadBytes(updates / "1.0.0.1.xml")}}, 1, 0},
      {"a step from another version",
       kFirst,
       {{kFirst, AnswerOf(updates / "1.0.0.1.xml", {{"<version_from>1.0.0.1<", "<version_from>1.0.0.2<"},
                                                     {"<version_to>1.0.0.2<", "<version_to>1.0.0.3<"}})}},
       1,
       0},
      {"a step back to the version updated from",
       kFirst,
       {{kFirst, ReadBytes(updates / "1.0.0.1.xml")},
        {kSecond, AnswerOf(updates / "unknown.xml", {{"<version_from>unknown<", "<version_from>1.0.0.2<"},
                                                     {"<version_to>1.0.0.2<", "<version_to>1.0.0.1<"}})}},
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    InstallAt(c.installed);
    const qx::test::FileContents before = GameTree(Game());
    qx::test::TempDir repository;
    for (const auto& [version, answer] : c.answers) WriteBytes(repository.Path() / "updates/client" / (version + ".xml"), answer);
    UpdateServiceProcess answering(repository.Path());
    AskService(answering.Url("/patch_info"));

    const std::wstring told = L"The data obtained from the update service is incorrect.";
    const std::size_t from = Log().size();
    ChildProcess launcher = Start();
    const bool ended = qx::test::WaitFor(
        [&] {
          const std::wstring log = Log().substr(from);
          return log.find(L"Page status (ERROR)") != std::wstring::npos &&
                 log.find(L"Page message box (") != std::wstring::npos && log.find(told) != std::wstring::npos;
        },
        120s);
    launcher.Kill(SIGKILL);
    launcher.Wait();
    const std::wstring log = Log().substr(from);
    ASSERT_TRUE(ended) << qx::platform::ToUtf8(log.substr(log.size() - std::min<std::size_t>(log.size(), 6000)));
    EXPECT_NE(log.find(L"ERROR:\tInvalid data received from update service: the update of \"client\" "), std::wstring::npos);
    std::size_t queries = 0;
    for (const auto& request : answering.ReadRequests()) queries += request.target.rfind("/patch_info?", 0) == 0;
    EXPECT_EQ(queries, c.queries);
    EXPECT_EQ(CountLogged(L"\t\tUpdate complete. part: \"client\""), c.installs);
    if (c.installs == 0) {
      EXPECT_EQ(Differences(GameTree(Game()), before), std::vector<std::string>{});
      EXPECT_EQ(CountLogged(L"\t\tGetting patch files via http..."), 0u);
      EXPECT_NE(ReadBytes(Game() / "altv_launcher.cfg").find(std::string("<client_ver>") + c.installed + "<"),
                std::string::npos);
    }
  }
}

// An update that brings the launcher a new version of itself restarts the launcher
// in the background run's own process, twice here: whoever started the run waits
// for the whole update, gets its status, the restarted runs' included, and reads the
// last run's word last; a signal sent to the run reaches the launcher working then.
TEST_F(UpdateRunProgramTest, ARunThatRestartsTheLauncherEndsWithTheWholeUpdatesStatus) {
  struct Case {
    const char* name;
    bool clientPackage;
    bool signalled;  // SIGTERM once the last launcher runs
    int status;
    const char* lastWord;
  };
  const Case cases[] = {
      {"the client's package missing", false, false, 5, "exit_code=0x010000C5"},
      {"everything there", true, false, 0, "exit_code=0x010000C5"},
      {"an end signal to the restarted run", true, true, 0, "exit_code=0x010000C3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    qx::test::TempDir repository;
    UpdateServiceProcess answering(repository.Path());
    ASSERT_NO_FATAL_FAILURE(MakeLauncherRepository(repository.Path(), service->Url(""), answering.Url("")));
    if (!c.clientPackage) {
      for (const auto& entry : fs::directory_iterator(repository.Path() / "patches")) {
        if (entry.path().filename().string().rfind("client_1.0.0.1_1.0.0.2.qxpkg.", 0) == 0) fs::remove(entry.path());
      }
    }
    AskService(answering.Url("/patch_info"));
    // The client's volumes take a few seconds: the last run still works when the signal comes.
    if (c.signalled) LimitDownloadSpeed(65536);

    const std::size_t from = Log().size();
    ChildProcess launcher = Start();
    if (c.signalled) {
      // Once its window watches for the signal: its update has started.
      const bool working = qx::test::WaitFor(
          [&] {
            const std::size_t last = Log().find(L"-commit 1.0.0.3 -background\"\r\n", from);
            return last != std::wstring::npos && Logged(L"\t\tStart update process\r\n", last);
          },
          180s);
      ASSERT_TRUE(working) << qx::platform::ToUtf8(Log().substr(from));
      launcher.Kill(SIGTERM);
    }
    std::optional<int> status;
    qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 240s);
    ASSERT_TRUE(status.has_value()) << "the update did not end";
    const std::string output = launcher.ReadAll();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
    std::vector<std::string> words;
    std::string last;
    for (std::size_t at = 0; at < output.size();) {
      const std::size_t end = std::min(output.find('\n', at), output.size());
      last = output.substr(at, end - at);
      if (last.rfind("exit_code=", 0) == 0) words.push_back(last);
      at = end + 1;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"exit_code=0x010000C2", "exit_code=0x010000C2", c.lastWord}))
        << output;
    EXPECT_EQ(last, c.lastWord) << output;

    // Three runs, one process: each tells the tray companion the same caller.
    const std::wstring log = Log().substr(from);
    std::set<std::wstring> callers;
    for (std::size_t at = log.find(L"-caller_pid "); at != std::wstring::npos; at = log.find(L"-caller_pid ", at + 1)) {
      callers.insert(log.substr(at + 12, log.find(L' ', at + 12) - at - 12));
    }
    EXPECT_EQ(callers, (std::set<std::wstring>{std::to_wstring(launcher.Pid())})) << qx::platform::ToUtf8(log);
    for (const wchar_t* params : {L"altv_launcher -background\"", L"altv_launcher -commit 1.0.0.2 -background\"",
                                  L"altv_launcher -commit 1.0.0.3 -background\""}) {
      EXPECT_NE(log.find(params), std::wstring::npos) << qx::platform::ToUtf8(params);
    }
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    EXPECT_NE(cfg.find("<launcher_ver>1.0.0.3<"), std::string::npos) << cfg;
    if (c.status == 0 && !c.signalled) {
      ExpectSecondVersion();
    } else {
      EXPECT_NE(cfg.find(std::string("<client_ver>") + kFirst + "<"), std::string::npos) << cfg;
    }
  }
}

// The files in the folder whose name holds the kernel's mark of a replaced program file.
std::vector<std::string> NamedAsDeleted(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().find("(deleted)") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// The difference files the log shows applied more than once (none applied at all counts as one).
std::vector<std::string> PatchesAppliedTwice(const std::wstring& log) {
  const std::wstring line = L"\t\tapply bin-diffs. process file: name=\"";
  std::set<std::wstring> applied;
  std::vector<std::string> twice;
  for (std::size_t at = log.find(line); at != std::wstring::npos; at = log.find(line, at + 1)) {
    const std::size_t name = at + line.size();
    if (!applied.insert(log.substr(name, log.find(L'"', name) - name)).second) {
      twice.push_back(qx::platform::ToUtf8(log.substr(name, log.find(L'"', name) - name)));
    }
  }
  if (applied.empty()) twice.push_back("(none applied)");
  return twice;
}

// The exit-code words a run printed, in their order.
std::vector<std::string> ExitWords(const std::string& output) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    if (output.compare(at, 10, "exit_code=") == 0) words.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// A background self-update (two launcher steps, so two hand-overs to a restarted
// launcher) beside plain starts of the launcher: the folder has one launcher at a time.
// A plain start that comes while the update works, across each hand-over too, and one
// placed at the restarted launcher's first step, is refused as another launcher's
// (16); the update applies each patch once and ends with 0 and the game exact.
TEST_F(UpdateRunProgramTest, PlainStartsBesideASelfUpdateAreRefusedAcrossItsHandOvers) {
  const struct {
    const char* name;
    bool atTheRestartsFirstStep;  // else one every 100 ms for the whole update
  } cases[] = {
      {"a plain start every 100 ms", false},
      {"a plain start at the restarted launcher's first step", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    qx::test::TempDir repository;
    UpdateServiceProcess answering(repository.Path());
    ASSERT_NO_FATAL_FAILURE(MakeLauncherRepository(repository.Path(), service->Url(""), answering.Url("")));
    AskService(answering.Url("/patch_info"));
    const fs::path hold = root.Path() / "hold";
    std::map<std::string, std::string> environment = Environment();
    if (c.atTheRestartsFirstStep) environment.emplace("QX_HOLD_COMMIT", hold.string());

    const std::size_t from = Log().size();
    ChildProcess update((Game() / "altv_launcher").string(), {"-background"}, environment);
    struct Plain {
      ChildProcess process;
      std::optional<int> status;
      std::string output;
    };
    std::vector<Plain> plains;
    const auto startPlain = [&] { plains.push_back({ChildProcess((Game() / "altv_launcher").string(), {}, Environment()), {}, {}}); };
    std::optional<int> status;
    const auto updateEnded = [&] { return (status = update.Wait(0ms)).has_value(); };
    if (c.atTheRestartsFirstStep) {
      ASSERT_TRUE(qx::test::WaitFor([&] { return fs::exists(hold) || updateEnded(); }, 180s)) << "no restart";
      ASSERT_TRUE(fs::exists(hold)) << qx::platform::ToUtf8(Log().substr(from));
      startPlain();
      plains.back().output = plains.back().process.ReadAll(30s);
      plains.back().status = plains.back().process.Wait(30s);
      fs::remove(hold);
    } else {
      // From the moment the update holds the folder: its start's banner.
      ASSERT_TRUE(qx::test::WaitFor([&] { return Logged(L" -background\"\r\n", from) || updateEnded(); }, 60s));
      const auto deadline = std::chrono::steady_clock::now() + qx::test::Deadline(240s);
      while (!updateEnded() && std::chrono::steady_clock::now() < deadline) {
        startPlain();
        std::this_thread::sleep_for(100ms);
      }
    }
    ASSERT_TRUE(qx::test::WaitFor(updateEnded, 240s)) << "the update did not end";
    const std::string output = update.ReadAll();
    // Those still running came after the update's end, and got the folder then.
    for (Plain& plain : plains) {
      if (plain.status) continue;
      plain.output = plain.process.ReadAll(10s);
      plain.status = plain.process.Wait(0ms);
      if (plain.status) continue;
      plain.process.Kill(SIGKILL);
      plain.process.Wait();
    }
    const std::wstring log = Log().substr(from);
    // Every plain start that got the folder did so after the update's last word.
    const std::size_t updateEnd = log.rfind(L"\t\tStop. Mode: background;");
    const std::size_t firstPlain = log.find(L"/altv_launcher\"\r\n");
    EXPECT_TRUE(firstPlain == std::wstring::npos || firstPlain > updateEnd) << qx::platform::ToUtf8(log);
    std::size_t refused = 0;
    for (const Plain& plain : plains) {
      if (!plain.status || !WIFEXITED(*plain.status) || WEXITSTATUS(*plain.status) != 16) continue;
      ++refused;
      EXPECT_EQ(ExitWords(plain.output), std::vector<std::string>{"exit_code=0x01000010"}) << plain.output;
    }
    RecordProperty(c.atTheRestartsFirstStep ? "refused_at_first_step" : "refused_beside", static_cast<int>(refused));
    RecordProperty(c.atTheRestartsFirstStep ? "plain_starts_at_first_step" : "plain_starts_beside",
                   static_cast<int>(plains.size()));
    if (c.atTheRestartsFirstStep) {
      EXPECT_EQ(refused, 1u);
    } else {
      EXPECT_GT(refused, 0u);
    }

    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << qx::platform::ToUtf8(log);
    EXPECT_EQ(ExitWords(output),
              (std::vector<std::string>{"exit_code=0x010000C2", "exit_code=0x010000C2", "exit_code=0x010000C5"}))
        << output;
    EXPECT_EQ(PatchesAppliedTwice(log), std::vector<std::string>{});
    // Each of the launcher's two steps once.
    std::size_t launcherSteps = 0;
    for (std::size_t at = log.find(L"\t\tUpdate complete. part: \"launcher\""); at != std::wstring::npos;
         at = log.find(L"\t\tUpdate complete. part: \"launcher\"", at + 1)) {
      ++launcherSteps;
    }
    EXPECT_EQ(launcherSteps, 2u);
    EXPECT_EQ(log.find(L"bad magic number"), std::wstring::npos) << qx::platform::ToUtf8(log);
    EXPECT_EQ(log.find(L"the configuration is read again"), std::wstring::npos) << qx::platform::ToUtf8(log);
    EXPECT_EQ(NamedAsDeleted(Game()), std::vector<std::string>{});
    EXPECT_NE(ReadBytes(Game() / "altv_launcher.cfg").find("<launcher_ver>1.0.0.3<"), std::string::npos);
    ExpectSecondVersion();
  }
}

// An end signal at any moment after the hand-over to the restarted launcher, from its
// first step on, ends the background run as the player's close: status 0, the close's word.
class HandOverSignalTest : public UpdateRunProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(HandOverSignalTest, EndsTheRunAsThePlayersClose) {
  const int moment = GetParam();  // ms after the restarted launcher's first step; -1: while held there
  qx::test::TempDir repository;
  UpdateServiceProcess answering(repository.Path());
  ASSERT_NO_FATAL_FAILURE(MakeLauncherRepository(repository.Path(), service->Url(""), answering.Url("")));
  AskService(answering.Url("/patch_info"));
  const fs::path hold = root.Path() / "hold";
  std::map<std::string, std::string> environment = Environment();
  environment.emplace("QX_HOLD_COMMIT", hold.string());
  const std::size_t from = Log().size();
  ChildProcess launcher((Game() / "altv_launcher").string(), {"-background"}, environment);
  std::optional<int> status;
  ASSERT_TRUE(qx::test::WaitFor([&] { return fs::exists(hold) || (status = launcher.Wait(0ms)).has_value(); }, 180s));
  ASSERT_FALSE(status.has_value()) << qx::platform::ToUtf8(Log().substr(from));
  if (moment < 0) launcher.Kill(SIGTERM);
  fs::remove(hold);
  if (moment >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    launcher.Kill(SIGTERM);
  }
  qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 240s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  const std::string output = launcher.ReadAll();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << output;
  const std::vector<std::string> words = ExitWords(output);
  ASSERT_FALSE(words.empty()) << output;
  EXPECT_EQ(words.back(), "exit_code=0x010000C3") << output;
  EXPECT_EQ(NamedAsDeleted(Game()), std::vector<std::string>{});
}

std::vector<int> HandOverSignalMoments() {
  std::vector<int> moments = {-1};
  for (int moment = 0; moment <= 500; moment += 25) moments.push_back(moment);
  return moments;
}

INSTANTIATE_TEST_SUITE_P(Moments, HandOverSignalTest, ::testing::ValuesIn(HandOverSignalMoments()),
                         [](const ::testing::TestParamInfo<int>& moment) {
                           return moment.param < 0 ? std::string("WhileHeld") : "At" + std::to_string(moment.param) + "ms";
                         });

// A new launcher that answers its usage but fails at its real start: the previous one
// is back under its name within the take-over's deadline; a background run's caller
// gets the failed launcher's status, a normal run starts the previous launcher again,
// which shows the failed update; once the service offers a good launcher the next start
// updates the game.
TEST_F(UpdateRunProgramTest, ANewLauncherThatFailsAtItsStartLeavesThePreviousOneUnderItsName) {
  const struct {
    const char* name;
    const char* start;  // what the staged launcher does when it is not asked for its usage
    bool background;
    int signal;  // that ended the background run
  } cases[] = {
      {"crashes, background", "kill -SEGV $$", true, SIGSEGV},
      {"hangs, background", "exec sleep 600", true, SIGKILL},
      {"crashes, normal run", "kill -SEGV $$", false, 0},
  };
  const std::string working = ReadBytes(QX_LAUNCHER_PATH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    qx::test::TempDir repository;
    const fs::path failing = repository.Path() / "failing_launcher";
    WriteBytes(failing, std::string("#!/bin/sh\ncase \"$1\" in -h|--help) echo usage: altv_launcher; exit 0;; esac\n") +
                            c.start + "\n");
    fs::permissions(failing, fs::perms::owner_all, fs::perm_options::replace);
    UpdateServiceProcess answering(repository.Path());
    ASSERT_NO_FATAL_FAILURE(MakeLauncherRepository(repository.Path(), service->Url(""), answering.Url(""), failing));
    AskService(answering.Url("/patch_info"));

    const std::size_t from = Log().size();
    ChildProcess launcher =
        c.background ? Start() : ChildProcess((Game() / "altv_launcher").string(), {}, Environment());
    std::optional<int> status;
    qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 240s);
    ASSERT_TRUE(status.has_value()) << qx::platform::ToUtf8(Log().substr(from));
    if (c.background) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    } else {
      // The old launcher restarted itself and ended.
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    EXPECT_TRUE(qx::test::WaitFor(
        [&] {
          return ReadBytes(Game() / "altv_launcher") == working && !fs::exists(Game() / "altv_launcher.previous");
        },
        60s));
    if (!c.background) {
      EXPECT_TRUE(qx::test::WaitFor(
          [&] {
            const std::size_t again = Log().find(L"-restart -launcher_update_failed", from);
            return again != std::wstring::npos && Logged(L"Unable to update the launcher.", again);
          },
          120s))
          << qx::platform::ToUtf8(Log().substr(from));
      EXPECT_FALSE(Logged(L"\t\tStart update process\r\n", Log().find(L"-launcher_update_failed", from)));
      ASSERT_TRUE(EndLaunchersOfTheGame());
    }
    // Under packages of their own: the failed one's are still in the game's folder.
    OfferLauncher(repository.Path(), answering.Url(""), QX_LAUNCHER_PATH, "_good");
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
  }
}

// A staged preferences copy that cannot be read, left with the apply-updates option
// by an earlier restart, never stops a start: it is set aside as "<file>.bad",
// standard error names it and says why, and the run updates the game as usual.
TEST_F(UpdateRunProgramTest, AStagedPreferencesCopyThatCannotBeReadIsSetAside) {
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"not a document", "garbage", "not a valid configuration document"},
      {"one byte over the limit", std::string(1024 * 1024 + 1, ' '),
       "File too large: 1048577 bytes, at most 1048576 are read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string options = "<options>default<";
    cfg.replace(cfg.find(options), options.size(), "<options>default;apply_updates<");
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
    WriteBytes(Game() / "altv_launcher.cfg.update", c.bytes);

    const fs::path errors = root.Path() / "errors.txt";
    ChildProcess launcher = StartKeepingErrors(errors);
    std::optional<int> status;
    qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 240s);
    ASSERT_TRUE(status.has_value()) << "the update did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string said = ReadBytes(errors);
    EXPECT_NE(said.find("ERROR: The staged configuration file '" + (Game() / "altv_launcher.cfg.update").string() +
                        "' cannot be read: " + c.reason + ". The current configuration is used\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(Game() / "altv_launcher.cfg.update"));
    EXPECT_TRUE(ReadBytes(Game() / "altv_launcher.cfg.update.bad") == c.bytes);
    fs::remove(Game() / "altv_launcher.cfg.update.bad");
    ExpectSecondVersion();
    EXPECT_EQ(ReadBytes(Game() / "altv_launcher.cfg").find("apply_updates"), std::string::npos);
  }
}

// A self-update whose new launcher cannot run never takes the place of the launcher
// that works: the new one is set aside, the update of the launcher fails as such (the
// page's "Unable to update the launcher.", status 5 in the background), standard error
// names the file and says why, and the next start updates once a good one is offered.
class DamagedLauncherTest : public UpdateRunProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedLauncherTest, ANewLauncherThatCannotRunNeverReplacesTheOneThatWorks) {
  const bool background = GetParam();
  const std::string good = ReadBytes(QX_LAUNCHER_PATH);
  const struct {
    const char* name;
    PackedFile launcher;
    const char* why;
    bool listedOtherwise;  // the version's check list names other bytes
  } cases[] = {
      {"half its size", {"altv_launcher.update", good.substr(0, good.size() / 2)}, "truncated", false},
      {"zero bytes", {"altv_launcher.update", ""}, "empty", false},
      {"run bit missing", {"altv_launcher.update", good, false}, "not runnable", false},
      {"a program that exits 127 at once", {"altv_launcher.update", "#!/bin/sh\nexit 127\n"},
       "ended with status 127 when asked -h", false},
      {"a program that never ends", {"altv_launcher.update", "#!/bin/sh\nexec sleep 600\n"},
       "gave no answer to -h within 5 s", false},
      {"not the launcher its check list names", {"altv_launcher.update", good}, "checksum ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    qx::test::TempDir repository;
    UpdateServiceProcess answering(repository.Path());
    CopySampleRepository(repository.Path(), service->Url(""), answering.Url(""));
    ASSERT_NO_FATAL_FAILURE(OfferLauncherPackage(
        repository.Path(), answering.Url(""), {c.launcher}, "launcher_unknown_1.0.0.2",
        c.listedOtherwise ? CheckListLine("altv_launcher", c.launcher.bytes, 1) : std::string()));
    AskService(answering.Url("/patch_info"));

    const fs::path errors = root.Path() / "errors.txt";
    const std::string staged = (Game() / "altv_launcher.update").string();
    const std::string named = "ERROR: The staged file '" + staged + "' does not replace '" +
                              (Game() / "altv_launcher").string() + "': " + c.why;
    {
      ChildProcess launcher = StartSaying(background, errors);
      if (background) {
        std::optional<int> status;
        qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 60s);
        ASSERT_TRUE(status.has_value()) << "the run did not end within 60 s\n" << ReadBytes(errors);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status << qx::platform::ToUtf8(Log());
      } else {
        // The player's launcher goes on, showing the failed update.
        EXPECT_TRUE(qx::test::WaitFor(
            [&] { return ReadBytes(errors).find("Unable to update the launcher.") != std::string::npos; }, 60s))
            << ReadBytes(errors);
        EXPECT_FALSE(launcher.Wait(0ms).has_value());
        launcher.Kill(SIGTERM);
        EXPECT_TRUE(launcher.Wait(60s).has_value());
      }
    }
    const std::string said = ReadBytes(errors);
    EXPECT_NE(said.find(named), std::string::npos) << said;
    EXPECT_NE(said.find("Unable to update the launcher."), std::string::npos) << said;
    EXPECT_EQ(Log().find(L"restart launcher: cmd="), std::wstring::npos);
    EXPECT_TRUE(ReadBytes(Game() / "altv_launcher") == good);
    EXPECT_EQ(ReadBytes(Game() / "altv_launcher.cfg").find("apply_updates"), std::string::npos);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(ReadBytes(staged + ".bad") == c.launcher.bytes);
    EXPECT_EQ(Leftovers(Game()), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(Game() / "altv_launcher.cfg").find("<launcher_ver>1.0.0.2<"), std::string::npos);
    fs::remove(staged + ".bad");

    // Once the service offers a launcher that works, the next start takes it and the game's update.
    ASSERT_NO_FATAL_FAILURE(OfferLauncherPackage(repository.Path(), answering.Url(""), {{"altv_launcher.update", good}},
                                                 "launcher_unknown_1.0.0.2_mended", CheckListLine("altv_launcher", good)));
    const std::size_t from = Log().size();
    {
      ChildProcess launcher = StartSaying(background, errors);
      if (background) {
        std::optional<int> status;
        qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 240s);
        ASSERT_TRUE(status.has_value()) << "the update did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << ReadBytes(errors);
      } else {
        const bool updated = qx::test::WaitFor(
            [&] {
              const std::size_t restart = Log().find(L"restart launcher: cmd=\"-commit 1.0.0.2\"", from);
              return restart != std::wstring::npos && Logged(L"\t\tUpdate complete\r\n", restart);
            },
            240s);
        EXPECT_TRUE(CloseRunningLaunchers());
        launcher.Wait(60s);
        ASSERT_TRUE(updated) << qx::platform::ToUtf8(Log().substr(from));
      }
    }
    EXPECT_EQ(CountLogged(L"restart launcher: cmd="), 1u);
    EXPECT_TRUE(ReadBytes(Game() / "altv_launcher") == good);
    EXPECT_NE(ReadBytes(Game() / "altv_launcher.cfg").find("<launcher_ver>1.0.0.2<"), std::string::npos);
    ExpectSecondVersion();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DamagedLauncherTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Background" : "Normal"; });

// The diff library that the launcher's package brings is written in place only once it
// loads and answers its version: a damaged one is refused, named, and the one in use
// stays, with the launcher the package brings beside it.
TEST_F(UpdateRunProgramTest, ADamagedDiffLibraryNeverReplacesTheOneInUse) {
  const std::string library = ReadBytes(Game() / "libpnxdiff.so");
  qx::test::TempDir repository;
  UpdateServiceProcess answering(repository.Path());
  CopySampleRepository(repository.Path(), service->Url(""), answering.Url(""));
  ASSERT_NO_FATAL_FAILURE(OfferLauncherPackage(
      repository.Path(), answering.Url(""),
      {{"altv_launcher.update", ReadBytes(QX_LAUNCHER_PATH)}, {"libpnxdiff.so", library.substr(0, library.size() / 2)}}));
  AskService(answering.Url("/patch_info"));

  const fs::path errors = root.Path() / "errors.txt";
  ChildProcess launcher = StartSaying(true, errors);
  std::optional<int> status;
  qx::test::WaitFor([&] { return (status = launcher.Wait(0ms)).has_value(); }, 60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end within 60 s";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status;
  const std::string said = ReadBytes(errors);
  EXPECT_NE(said.find("libpnxdiff.so' does not replace '" + (Game() / "libpnxdiff.so").string() + "': truncated"),
            std::string::npos)
      << said;
  EXPECT_TRUE(ReadBytes(Game() / "libpnxdiff.so") == library);
  EXPECT_FALSE(fs::exists(Game() / "altv_launcher.update"));
  EXPECT_EQ(Log().find(L"restart launcher: cmd="), std::wstring::npos);
}

// A part at "unknown" is given its whole newest version: a first install into a game
// folder that holds only the launcher and its preferences, and a check that gives up
// repairing the client because more than half of it is damaged, which sets the
// client's version to "unknown" without telling the player the check succeeded.
TEST_F(UpdateRunProgramTest, APartOfUnknownVersionIsInstalledWhole) {
  struct Case {
    const char* name;
    const char* folder;  // the sample's game folder to start from
    std::vector<std::string> damaged;
    const wchar_t* logged;
  };
  const Case cases[] = {
      {"a first install", "first_install", {}, L"_ver=unknown&content_ver=unknown&lang="},
      {"a check that gives up",
       "installed",
       {"altivane", "altv_game", "bin/engine.dll", "data/world.pak", "data/units.pak"},
       L"\t\tIntegrity check skipped for target client\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    Install(Sample(), c.folder);
    if (!c.damaged.empty()) {
      std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
      const std::string options = "<options>default<";
      cfg.replace(cfg.find(options), options.size(), "<options>default;integrity_client<");
      WriteBytes(Game() / "altv_launcher.cfg", cfg);
    }
    for (const std::string& file : c.damaged) {
      std::string bytes = ReadBytes(Game() / file);
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
      WriteBytes(Game() / file, bytes);
    }
    const std::size_t from = Log().size();
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    ExpectSecondVersion();
    EXPECT_EQ(ReadBytes(Game() / "altivane"), ReadBytes(Sample() / "expected" / kSecond / "altivane"));
    EXPECT_EQ(fs::status(Game() / "altivane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    EXPECT_EQ(cfg.find("install_mode_enabled"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("integrity_client"), std::string::npos) << cfg;
    EXPECT_TRUE(Logged(c.logged, from)) << qx::platform::ToUtf8(Log().substr(from));
    EXPECT_FALSE(Logged(L"Integrity check completed successfully.", from));
  }
}

// Difference files as other zstd encoders write them, on a small disk: six bdiff files
// in the client's package, each a 1 KiB frame that declares its size and four frames of
// 2 MiB that do not, each rebuilding about 8 MiB, and 4 MiB free for the work folders.
// The disk fills while they are rebuilt (several at once, ahead of the worker): the
// player is told at least what the six rebuilds take, where the first frames' 6 KiB
// was told before, and the game stays as it was.
TEST_F(UpdateRunProgramTest, MultiFrameDifferenceFilesOnASmallDiskAskForWhatTheirRebuildsTake) {
  if (!qx::test::SmallDisksWork()) GTEST_SKIP() << "no tmpfs in a user namespace here";
  qx::test::TempDir own;
  const fs::path repository = own.Path() / "repository";
  fs::copy(Sample() / "repository", repository, fs::copy_options::recursive);
  UpdateServiceProcess answering(repository);
  const std::string step = std::string("client_") + kFirst + "_" + kSecond + ".qxpkg";
  const fs::path unpacked = own.Path() / "unpacked";
  fs::create_directories(unpacked);
  ASSERT_TRUE(qx::test::Run7z(unpacked, {"x", (repository / "patches" / (step + ".001")).string()}));
  std::uint64_t rebuilt = 0;
  for (int n = 0; n < 6; ++n) {
    const std::string name = "data/multi" + std::to_string(n) + ".pak";
    const std::string oldBytes = qx::test::PatternFileBytes(name, 4096);
    WriteBytes(Game() / name, oldBytes);
    std::string frames = qx::test::PatchFromFrame(oldBytes, qx::test::PatternFileBytes(name + " new", 1024));
    for (int f = 0; f < 4; ++f) {
      std::string part;
      for (int i = 0; part.size() < (2u << 20); ++i) part += oldBytes.substr(i % 2 * 1024, 2048) + std::to_string(i);
      frames += qx::test::PatchFromFrame(oldBytes, part, {.declareSize = false, .windowLog = 13});
      rebuilt += part.size();
    }
    rebuilt += 1024;
    // The checksum is not reached: the disk is full before.
    WriteBytes(unpacked / (name + ".0badc0de.bdiff"), frames);
  }
  const std::vector<fs::path> volumes = qx::test::MakePackage(unpacked, repository / "patches", step, 1 << 20, false);
  ASSERT_FALSE(volumes.empty());
  // The answers name the package's new volumes, at this service.
  std::string items;
  for (const fs::path& volume : volumes) {
    const std::string name = volume.filename().string();
    items += "<item patchid=\"" + step.substr(0, step.size() - 6) + "\"><name>" + name + "</name><size>" +
             std::to_string(fs::file_size(volume)) + "</size><http name=\"127.0.0.1\">" +
             answering.Url("/patches/" + name) + "</http></item>";
  }
  const fs::path answer = repository / "updates" / "client" / (std::string(kFirst) + ".xml");
  std::string xml = ReadBytes(answer);
  const std::size_t from = xml.find("<content>") + 9;
  xml.replace(from, xml.find("</content>") - from, items);
  WriteBytes(answer, xml);
  AskService(answering.Url("/patch_info"));

  const fs::path errors = root.Path() / "errors.txt";
  ChildProcess launcher = StartKeepingErrors(errors, {"UpdatesData", "4m"});
  launcher.ReadAll(240s);
  const std::optional<int> status = launcher.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "the run did not end by itself";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status;
  const std::string said = ReadBytes(errors);
  const std::size_t unit = said.find(" MB required.");
  ASSERT_NE(unit, std::string::npos) << said;
  const std::size_t number = said.find_last_not_of("0123456789.", unit - 1) + 1;
  EXPECT_GE(std::stod(said.substr(number, unit - number)), static_cast<double>(rebuilt) / (1 << 20)) << said;
  EXPECT_TRUE(Logged(L"Not enough space left on a device"));
  std::vector<std::string> added;
  for (int n = 0; n < 6; ++n) added.push_back("data/multi" + std::to_string(n) + ".pak");
  EXPECT_EQ(Differences(GameTree(Game()), GameTree(Sample() / "expected" / kFirst)), added);
}

// What a failed run is made of, besides the service's faults.
enum class Setup {
  None,
  PartialVolume,
  DamagedVolume,
  FolderInTheWay,
  CheckClient,
  CheckDamagedClient,
  StaleAnswer,
  NothingToFetch,
  NoServiceAddress,
  NoClient
};

struct FailedRun {
  const char* name;
  Setup setup;
  // The update service's faults, on a game of its own; none: the suite's service.
  std::vector<std::string> faults;
  // The failure as the page shows it, in a status line or a box.
  const wchar_t* told;
  qx::test::SmallDisk disk = {};
  // A line the run logs on its way (the step it reached); none when null.
  const wchar_t* logged = nullptr;
  // The game's version before and after, and the files the case damaged itself.
  const char* version = kFirst;
  std::vector<std::string> damaged = {};
  // What standard error says besides the page's failure; none when null.
  const char* said = nullptr;
};

void PrintTo(const FailedRun& run, std::ostream* out) { *out << run.name; }

class FailedBackgroundRunTest : public UpdateRunProgramTest, public ::testing::WithParamInterface<FailedRun> {
 protected:
  // The game's preferences for the case.
  void Prepare(const FailedRun& c, const fs::path& sample, qx::test::TempDir& own,
               std::unique_ptr<UpdateServiceProcess>& answering) {
    const fs::path patches = sample / "repository" / "patches";
    const std::string step = std::string("client_") + kFirst + "_" + kSecond + ".qxpkg";
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    const std::string options = "<options>default<";
    switch (c.setup) {
      case Setup::None:
        break;
      case Setup::PartialVolume:
        WriteBytes(Game() / "Updates" / (step + ".001"), ReadBytes(patches / (step + ".001")).substr(0, 1000));
        break;
      case Setup::DamagedVolume: {
        std::string bytes = ReadBytes(patches / (step + ".002"));
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        WriteBytes(Game() / "Updates" / (step + ".002"), bytes);
        break;
      }
      case Setup::FolderInTheWay:
        fs::create_directories(Game() / "UpdatesData" / "client" / step / "altv_game" / "in-the-way");
        break;
      case Setup::CheckDamagedClient:
        fs::resize_file(Game() / "bin" / "audio.dll", 100);
        [[fallthrough]];
      case Setup::CheckClient:
        cfg.replace(cfg.find(options), options.size(), "<options>default;integrity_client<");
        WriteBytes(Game() / "altv_launcher.cfg", cfg);
        break;
      case Setup::StaleAnswer:
        // The service answers with the step the game has already taken.
        InstallAt(kSecond);
        WriteBytes(own.Path() / "stale" / "updates" / "client" / (std::string(kSecond) + ".xml"),
                   ReadBytes(sample / "repository" / "updates" / "client" / (std::string(kFirst) + ".xml")));
        answering = std::make_unique<UpdateServiceProcess>(own.Path() / "stale");
        AskService(answering->Url("/patch_info"));
        break;
      case Setup::NothingToFetch:
        // The service knows the client's newest version but no step from the game's:
        // its answer says the client is not the latest and lists nothing to fetch. An
        // earlier run kept such an answer in the part's folder, which is not reused.
        WriteBytes(Game() / "UpdatesData" / "client" / "update.xml",
                   std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
                               "<parts><part name=\"client\" latest=\"0\"/></parts><version_from>") +
                       kFirst + "</version_from><version_to>" + kSecond + "</version_to><content></content></patch>");
        WriteBytes(own.Path() / "unknown" / "updates" / "client" / "latest", std::string(kSecond) + "\n");
        answering = std::make_unique<UpdateServiceProcess>(own.Path() / "unknown");
        AskService(answering->Url("/patch_info"));
        break;
      case Setup::NoClient:
        // The update goes through; the client the game starts with is not there after it.
        fs::remove(Game() / "altivane");
        break;
      case Setup::NoServiceAddress:
        // The defaults, with a short idle period.
        WriteBytes(Game() / "altv_launcher.cfg",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n"
                   "\t<auto_close_period_bg>0</auto_close_period_bg>\r\n</info>\r\n");
        break;
    }
  }
};

// Every failure the page can show ends a background run by itself once it is shown,
// within the run's idle period (0 here, then the final 10 seconds): the idle
// shutdown's word, status 5, the failure said on standard error as the page says it,
// and the game at the version it had.
TEST_P(FailedBackgroundRunTest, EndsByItselfWithStatus5AndTheGameAtItsVersion) {
  const FailedRun& c = GetParam();
  if (!c.disk.size.empty() && !qx::test::SmallDisksWork()) GTEST_SKIP() << "no tmpfs in a user namespace here";
  qx::test::TempDir own;
  std::unique_ptr<UpdateServiceProcess> faulty;
  fs::path sample = Sample();
  if (!c.faults.empty()) {
    // A faulty service serves a game of its own, whose addresses name it.
    sample = own.Path() / "sample";
    fs::create_directories(sample / "repository");
    faulty = std::make_unique<UpdateServiceProcess>(sample / "repository", c.faults);
    ASSERT_TRUE(MakeSample(sample, *faulty, "65536"));
    fs::remove_all(Game());
    ASSERT_NO_FATAL_FAILURE(Install(sample));
  }
  std::unique_ptr<UpdateServiceProcess> answering;
  Prepare(c, sample, own, answering);

  const fs::path errors = root.Path() / "errors.txt";
  ChildProcess launcher = StartKeepingErrors(errors, c.disk);
  const std::string output = launcher.ReadAll(240s);
  const std::optional<int> status = launcher.Wait(10s);
  const std::wstring log = Log();
  ASSERT_TRUE(status.has_value()) << "the run did not end by itself:\n"
                                  << qx::platform::ToUtf8(log.substr(log.size() - std::min<std::size_t>(log.size(), 6000)));
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status;
  EXPECT_EQ(output.substr(output.rfind('\n', output.size() - 2) + 1), "exit_code=0x010000C5\n") << output;
  EXPECT_TRUE(Logged(L"\t\tStop. Mode: background; Reason: idle shutdown; Code: 0x010000C5\r\n"));
  // The page showed the failure: in an error status line or in a box.
  bool shown = false;
  for (std::size_t at = log.find(c.told); at != std::wstring::npos && !shown; at = log.find(c.told, at + 1)) {
    const std::wstring line = log.substr(log.rfind(L'\n', at) + 1, at - log.rfind(L'\n', at));
    shown = line.find(L"\t\tPage status (ERROR): ") != std::wstring::npos ||
            line.find(L"\t\tPage message box (") != std::wstring::npos;
  }
  EXPECT_TRUE(shown) << qx::platform::ToUtf8(log);
  if (c.logged != nullptr) {
    EXPECT_TRUE(Logged(c.logged)) << qx::platform::ToUtf8(log);
  }
  const std::string said = ReadBytes(errors);
  EXPECT_NE(said.find(qx::platform::ToUtf8(c.told)), std::string::npos) << said;
  if (c.said != nullptr) {
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }

  EXPECT_EQ(Differences(GameTree(Game()), GameTree(Sample() / "expected" / c.version)), c.damaged);
  if (c.setup != Setup::NoServiceAddress) {
    const std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    for (const char* part : {"client", "content"}) {
      EXPECT_NE(cfg.find(std::string("<") + part + "_ver>" + c.version + "<"), std::string::npos) << cfg;
    }
  }
}

const FailedRun kFailedRuns[] = {
    // The one failure the launcher tries again later: the run ends before that.
    {"TheQueryFails", Setup::None, {"--fault-prefix", "/patch_info", "--fail-status", "500"},
     L"The update service is not responding."},
    {"EveryVolumeAnswers404", Setup::None, {"--fault-prefix", "/patches/", "--fail-status", "404"},
     L"Unable to download updates via HTTP."},
    {"AStaleAnswer", Setup::StaleAnswer, {}, L"The data obtained from the update service is incorrect.", {}, nullptr,
     kSecond},
    {"NothingToFetchForAPartNotTheLatest", Setup::NothingToFetch, {},
     L"The data obtained from the update service is incorrect.", {}, L"not all parts updated"},
    {"ARedirectLoop", Setup::None, {"--redirect", "/patches/=/patches/"}, L"Unable to download updates via HTTP."},
    {"AWrongContentRange", Setup::PartialVolume, {"--fault-prefix", "/patches/", "--range-shift", "1"},
     L"Unable to download updates via HTTP.", {}, L"Invalid content length."},
    {"TheDiskIsFullBeforeTheDownload", Setup::None, {}, L"Not enough space on disk", {"Updates", "96k"}},
    {"TheDiskFillsWhileUnpacking", Setup::None, {}, L"Not enough space on disk", {"UpdatesData", "256k"},
     L"Unpacking patches..."},
    {"TheDiskFillsWhileInstalling", Setup::None, {}, L"required.", {"UpdatesData", "640k"}, L"Installing patches..."},
    {"ADamagedPackage", Setup::DamagedVolume, {}, L"The downloaded update is damaged."},
    {"AnUnpackError", Setup::FolderInTheWay, {}, L"Unable to unpack the update."},
    {"ARefusedCheckList", Setup::CheckClient,
     {"--fault-prefix", std::string("/originals/altv_") + kFirst + "_client.filelist.txt", "--fail-status", "404"},
     L"The data obtained from the update service is incorrect."},
    {"ARefusedOriginal", Setup::CheckDamagedClient,
     {"--fault-prefix", std::string("/originals/altv_") + kFirst + "_client/", "--fail-status", "500"},
     L"Unable to download updates via HTTP.", {}, nullptr, kFirst, {"bin/audio.dll"}},
    {"NoClientAfterTheUpdate", Setup::NoClient, {}, L"Unable to launch the game.", {}, L"\t\tUpdate complete\r\n",
     kSecond},
    {"NoServiceAddress", Setup::NoServiceAddress, {}, L"No update service address is configured.", {}, nullptr, kFirst, {},
     "Update service's URL is not specified in configuration file."},
};

INSTANTIATE_TEST_SUITE_P(Failures, FailedBackgroundRunTest, ::testing::ValuesIn(kFailedRuns),
                         [](const ::testing::TestParamInfo<FailedRun>& testInfo) { return testInfo.param.name; });

}  // namespace
