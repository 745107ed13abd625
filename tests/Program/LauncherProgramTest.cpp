// The real program, started as a new user would start it: a scratch copy of its folder,
// its own configuration and runtime folders, no display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/qxString.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/Immutable.h"
#include "Support/TempDir.h"
#include "Support/Utf16Text.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using qx::test::ChildProcess;
using namespace std::chrono_literals;

constexpr const char* kProgram = "altv_launcher";

class LauncherProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Game());
    fs::copy_file(QX_LAUNCHER_PATH, Game() / kProgram);
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "runtime");
    fs::permissions(root.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  fs::path Game() const { return root.Path() / gameFolder; }
  fs::path InGame(const std::string& name) const { return Game() / name; }

  // A runtime folder of its own is another session's (or another user's) launcher.
  ChildProcess Start(const std::vector<std::string>& arguments, const std::string& runtime = "runtime") const {
    return ChildProcess((Game() / kProgram).string(), arguments,
                        {{"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                         {"XDG_RUNTIME_DIR", (root.Path() / runtime).string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""},
                         // The idle shutdown's last phase passes in a moment.
                         {"QX_SHORT_WAITS", "1"}});
  }

  struct Ended {
    int status = -1;
    std::string lastLine;
  };
  // Runs the program to its end (bounded): its exit status and its last output line.
  Ended Run(const std::vector<std::string>& arguments, const std::string& runtime = "runtime",
            std::chrono::seconds limit = 10s) const {
    ChildProcess child = Start(arguments, runtime);
    const std::string output = child.ReadAll(limit);
    const std::optional<int> raw = child.Wait(limit);
    Ended ended;
    if (raw && WIFEXITED(*raw)) ended.status = WEXITSTATUS(*raw);
    std::string trimmed = output;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    ended.lastLine = trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
    return ended;
  }

  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The log's text, the byte-order mark left out.
  std::wstring ReadLog(bool* hasBom = nullptr) const {
    return qx::test::DecodeUtf16Le(ReadBytes(InGame("altv_launcher.log")), hasBom);
  }

  std::size_t CountInLog(const std::wstring& fragment) const {
    const std::wstring text = ReadLog();
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::wstring::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
  }

  // The start-up of a running launcher has ended when it listens for come-forward requests.
  bool WaitForStartupEnd(const ChildProcess& child, const std::string& runtime = "runtime") const {
    const fs::path socket = SocketOf(child, runtime);
    return qx::test::WaitFor([&] { return fs::exists(socket); });
  }

  // A start in the background and a normal one, each refused as a second launcher is.
  void ExpectStartsRefused(const std::string& runtime = "runtime") const {
    const Ended background = Run({"-background"}, runtime);
    EXPECT_EQ(background.status, 16);
    EXPECT_EQ(background.lastLine, "exit_code=0x010000D0");
    const Ended normal = Run({}, runtime);
    EXPECT_EQ(normal.status, 16);
    EXPECT_EQ(normal.lastLine, "exit_code=0x01000010");
  }

  fs::path SocketOf(const ChildProcess& child, const std::string& runtime = "runtime") const {
    return root.Path() / runtime / "altv-launcher" / ("window-" + std::to_string(child.Pid()) + ".sock");
  }

  qx::test::TempDir root;
  std::string gameFolder = "game";
};

// A folder name is bytes, and need not be UTF-8.
class LauncherInOddFolderTest : public LauncherProgramTest {
 protected:
  LauncherInOddFolderTest() { gameFolder = "game\xFF"; }
};

TEST_F(LauncherInOddFolderTest, KeepsItsFilesInItsOwnFolder) {
  ChildProcess child = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(child));
  child.Kill(SIGKILL);
  child.Wait();
  std::vector<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(root.Path())) beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"config", "game\xFF", "runtime"}));
  EXPECT_TRUE(fs::exists(InGame("altv_launcher.cfg")));
  // The log stays valid UTF-16 and shows the byte.
  EXPECT_NE(ReadLog().find(L"game\\xFF/"), std::wstring::npos) << qx::platform::ToUtf8(ReadLog());
}

TEST_F(LauncherProgramTest, BackgroundRunWithAnotherProtocolEndsWithReason19AfterTheBanner) {
  const Ended ended = Run({"-background", "-protocol", "2"});
  EXPECT_EQ(ended.status, 19);
  EXPECT_EQ(ended.lastLine, "exit_code=0x010000D3");

  bool bom = false;
  const std::wstring log = ReadLog(&bom);
  EXPECT_TRUE(bom);
  EXPECT_EQ(log.rfind(L"Log started:\r\n", 0), 0u);
  const std::size_t protocol = log.find(L"ERROR:\tReceived invalid -protocol option (2) \r\n");
  const std::size_t start = log.find(L"\t\tStart \"altv_launcher\" params=\"");
  const std::size_t session = log.find(L"\t\tSession id=\"");
  const std::size_t installation = log.find(L"\t\tInstallation id=\"");
  const std::size_t info = log.find(L"\t\tInfo for \"altv_launcher\": Version: ");
  const std::size_t stop =
      log.find(L"\t\tStop. Mode: background; Reason: operation has invalid specification; Code: 0x010000D3\r\n");
  ASSERT_NE(stop, std::wstring::npos) << qx::String(log).ToUtf8();
  // The lines logged before the file opened stand between the header and the banner.
  EXPECT_LT(protocol, start);
  EXPECT_LT(start, session);
  EXPECT_LT(session, installation);
  EXPECT_LT(installation, info);
  EXPECT_LT(info, stop);
  EXPECT_NE(log.find(L"-background -protocol 2\"\r\n"), std::wstring::npos);
  // Nothing was prepared: the run ended before the folders and the preferences.
  EXPECT_FALSE(fs::exists(InGame("altv_launcher.cfg")));
  EXPECT_FALSE(fs::exists(InGame("Updates")));
}

TEST_F(LauncherProgramTest, CheckUpdatesRunWithAnotherProtocolWritesItsOwnLog) {
  const Ended ended = Run({"-check_updates", "-background", "-protocol", "2"});
  // No check result: the status of a failed check; the word keeps the reason.
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.lastLine, "exit_code=0x01000093");
  EXPECT_FALSE(fs::exists(InGame("altv_launcher.log")));
  bool bom = false;
  const std::wstring log =
      qx::test::DecodeUtf16Le(ReadBytes(InGame("logs/altv_launcher_check_updates.log")), &bom);
  EXPECT_TRUE(bom);
  EXPECT_NE(log.find(L"\t\tStop. Mode: check updates; Reason: operation has invalid specification; Code: 0x01000093\r\n"),
            std::wstring::npos)
      << qx::String(log).ToUtf8();
}

TEST_F(LauncherProgramTest, OneLauncherPerUserUntilItIsKilled) {
  ChildProcess first = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(first));
  EXPECT_EQ(CountInLog(L"\t\tSave configuration: path=\""), 1u);

  ExpectStartsRefused();

  first.Kill(SIGKILL);
  first.Wait();
  ChildProcess third = Start({"-background"});
  EXPECT_TRUE(WaitForStartupEnd(third));
  EXPECT_EQ(CountInLog(L"\t\tSave configuration: path=\""), 2u);
}

// Two sessions (or two users) have runtime folders of their own, and so mutexes of their
// own: the game folder itself keeps its one launcher, until the kernel frees its lock.
TEST_F(LauncherProgramTest, OneLauncherPerGameFolderAcrossSessions) {
  fs::create_directories(root.Path() / "other");
  fs::permissions(root.Path() / "other", fs::perms::owner_all, fs::perm_options::replace);
  ChildProcess first = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(first));

  // The normal start's window is out of reach: it ends as refused all the same.
  ExpectStartsRefused("other");
  EXPECT_EQ(CountInLog(L"params=\""), 1u);

  // A restart waits for the folder's launcher to go.
  ChildProcess restarted = Start({"-restart", "-background"}, "other");
  EXPECT_FALSE(qx::test::WaitFor([&] { return restarted.Wait(0ms).has_value() || CountInLog(L"params=\"") > 1; },
                                 500ms));
  first.Kill(SIGKILL);
  first.Wait();
  EXPECT_TRUE(WaitForStartupEnd(restarted, "other"));
  EXPECT_EQ(CountInLog(L"-restart -background\"\r\n"), 1u);
}

// A start refused because another session's (or user's) launcher holds the folder's
// lock touches nothing in the folder: not even a probe of its rights comes and goes,
// and what the other launcher is writing right now (its save temporaries, which a
// start of its own would take for a killed run's) stays, as does a preferences file
// that a start of its own would keep beside before replacing it.
TEST_F(LauncherProgramTest, AStartRefusedOnTheFoldersLockTouchesNothing) {
  const struct {
    const char* name;
    std::string preferences;
  } cases[] = {
      {"readable preferences", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n</info>\r\n"},
      {"unreadable preferences", "not a document <"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder as the other launcher keeps it, in the middle of its saves, and its
    // lock as that launcher holds it.
    std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary) << c.preferences;
    for (const char* temporary : {"altv_launcher.cfg.0000002a.temp", "app_type.xml.0000002b.temp",
                                  "UpdatesData/client/update.xml.0000002c.temp"}) {
      fs::create_directories(InGame(temporary).parent_path());
      std::ofstream(InGame(temporary), std::ios::binary) << "being written";
    }
    fs::create_directories(InGame("Updates"));
    const int lock = ::open(InGame("altv_launcher.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const qx::test::FileContents before = qx::test::FilesBelow(Game(), {});
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const fs::path& folder : {Game(), InGame("UpdatesData/client")}) {
      ASSERT_GE(::inotify_add_watch(watch, folder.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO),
                0);
    }

    ExpectStartsRefused();

    // Every change of the folders' entries while the starts ran.
    std::vector<std::string> touched;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        touched.push_back(event->len > 0 ? std::string(event->name) : std::string("(a folder)"));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    ::close(lock);
    EXPECT_EQ(touched, std::vector<std::string>{});
    EXPECT_EQ(qx::test::FilesBelow(Game(), {}), before);
  }
}

// The session's end, a kill or Ctrl+C end the launcher without its own clean-up; the
// socket through which others reach it goes with it all the same.
// The system's end signals close a launcher without a display as the player's close
// does: an ordinary end with the word of a close by the user, and no socket left behind.
TEST_F(LauncherProgramTest, AnEndSignalClosesTheLauncherAsThePlayerWould) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ChildProcess launcher = Start({"-background"});
    ASSERT_TRUE(WaitForStartupEnd(launcher));
    launcher.Kill(signal);
    const std::string output = launcher.ReadAll(30s);
    const std::optional<int> status = launcher.Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_NE(output.find("exit_code=0x010000C3\n"), std::string::npos) << output;
    EXPECT_EQ(CountInLog(L"\t\tStop. Mode: background; Reason: user closed; Code: 0x010000C3\r\n"), 1u);
    EXPECT_FALSE(fs::exists(SocketOf(launcher)));
    fs::remove(InGame("altv_launcher.log"));
  }
}

// A run that closes itself while its update failed does not end as a good run does:
// the same word, which says why the run ended, and the idle shutdown's reason as status.
TEST_F(LauncherProgramTest, ABackgroundRunWhoseUpdateFailedEndsWithStatus5) {
  std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n"
         "\t<auto_update>2</auto_update>\r\n\t<auto_close_period_bg>0</auto_close_period_bg>\r\n"
         "\t<patch_info_urls>\r\n\t\t<item>http://127.0.0.1:9/</item>\r\n\t</patch_info_urls>\r\n</info>\r\n";
  const Ended ended = Run({"-background"}, "runtime", 60s);
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(ended.lastLine, "exit_code=0x010000C5");
  EXPECT_EQ(CountInLog(L"\t\tPage status (ERROR): "), 1u);
  EXPECT_EQ(CountInLog(L"\t\tStop. Mode: background; Reason: idle shutdown; Code: 0x010000C5\r\n"), 1u);
}

// A question is no run: the usage, status 0, and nothing written anywhere, whatever
// else the command line holds.
TEST_F(LauncherProgramTest, AskedForHelpItPrintsTheUsageAndTouchesNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"-background", "--help"}, {"-check_updates", "-h"}}) {
    SCOPED_TRACE(arguments.back() + " after " + std::to_string(arguments.size() - 1));
    ChildProcess child = Start(arguments);
    const std::string output = child.ReadAll(10s);
    const std::optional<int> status = child.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(output.rfind("usage: altv_launcher", 0), 0u) << output;
    for (const char* option : {"-background", "-check_updates", "-openports", "-restart", "-commit", "-protocol",
                               "-select_auto_update", "-integrity_", "--help"}) {
      EXPECT_NE(output.find(option), std::string::npos) << option;
    }
    // No run, so no word.
    EXPECT_EQ(output.find("exit_code=0x0"), std::string::npos) << output;
    // The open-ports copy runs as the player: nothing is run elevated.
    EXPECT_EQ(output.find("elevated"), std::string::npos) << output;
    std::vector<std::string> left;
    for (const fs::path& folder : {Game(), root.Path() / "config", root.Path() / "runtime"}) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        left.push_back(fs::relative(entry.path(), root.Path()).string());
      }
    }
    EXPECT_EQ(left, std::vector<std::string>{"game/altv_launcher"});
  }
}

// A new user's first start, in a folder without preferences and without a display:
// standard error says why nothing can be updated.
TEST_F(LauncherProgramTest, WithoutAServiceAddressStandardErrorSaysSo) {
  const fs::path errors = root.Path() / "errors.txt";
  ChildProcess child("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", (Game() / kProgram).string(), errors.string()},
                     {{"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                      {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                      {"DISPLAY", ""},
                      {"WAYLAND_DISPLAY", ""}});
  const auto said = [&] { return ReadBytes(errors); };
  const bool told = qx::test::WaitFor([&] {
    return said().find("No update service address is configured.") != std::string::npos;
  });
  child.Kill(SIGKILL);
  child.Wait();
  ASSERT_TRUE(told) << said();
  EXPECT_NE(said().find("ERROR: Update service's URL is not specified in configuration file.\n"), std::string::npos)
      << said();
  // The page's failure, its markup made plain: the status, then the box's caption and lines.
  EXPECT_NE(said().find("Update paused.\nUpdate service:\nCritical error.\nNo update service address is configured.\n"
                        "The update cannot continue.\n"),
            std::string::npos)
      << said();
  EXPECT_EQ(said().find('<'), std::string::npos) << said();
}

// Errors logged before the page exists reach standard error as well, each once; a
// box's own log line is not said again beside the box.
TEST_F(LauncherProgramTest, ErrorsOfTheStartUpReachStandardErrorToo) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* staged;  // the staged preferences, when there are any
    const char* said;
    bool ends;  // by itself, refusing to start
  } cases[] = {
      {"an invalid -commit value", {"-commit", "1.2.x", "-background"}, nullptr,
       "ERROR: Received invalid -commit option (1.2.x) \n", false},
      {"staged preferences that cannot be read", {"-commit", "1.2.3"}, "garbage",
       "ERROR: Can't apply config update. Update file loading failed \n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"altv_launcher.cfg", "altv_launcher.cfg.update", "altv_launcher.log"}) {
      fs::remove(InGame(name));
    }
    if (c.staged != nullptr) std::ofstream(InGame("altv_launcher.cfg.update"), std::ios::binary) << c.staged;
    const fs::path errors = root.Path() / "errors.txt";
    std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>\"$ERRORS\"", (Game() / kProgram).string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess child("/bin/sh", arguments,
                       {{"ERRORS", errors.string()},
                        {"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                        {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}});
    const auto said = [&] { return ReadBytes(errors); };
    if (c.ends) {
      child.ReadAll(10s);
      const std::optional<int> status = child.Wait(10s);
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 9) << *status;
    } else {
      EXPECT_TRUE(qx::test::WaitFor([&] { return said().find(c.said) != std::string::npos; })) << said();
      child.Kill(SIGKILL);
      child.Wait();
    }
    const std::string text = said();
    const std::size_t first = text.find(c.said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(c.said, first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR: Message box"), std::string::npos) << text;
  }
}

// What the start-up refuses is said on standard error, where whoever started the
// launcher looks, whether the run goes on or not; preference values refused for their
// size stay in the file all the same.
TEST_F(LauncherProgramTest, WhatTheStartUpRefusesIsSaidOnStandardError) {
  const fs::path errors = root.Path() / "errors.txt";
  const auto StartSaying = [&](const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>\"$ERRORS\"", (Game() / kProgram).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return ChildProcess("/bin/sh", arguments,
                        {{"ERRORS", errors.string()},
                         {"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                         {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}});
  };
  const auto CountSaid = [&](const std::string& text) {
    const std::string said = ReadBytes(errors);
    std::size_t count = 0;
    for (std::size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++count;
    return count;
  };
  std::string addresses;
  for (std::size_t i = 0; i <= 64; ++i) addresses += "\t\t<item>http://127.0.0.1:9/" + std::to_string(i) + "/</item>\r\n";
  const std::string manyAddresses = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n"
                                    "\t<patch_info_urls>\r\n" + addresses + "\t</patch_info_urls>\r\n</info>\r\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string preferences;  // the preferences file, when there is one
    std::string said;
  } cases[] = {
      {"an unknown switch", {"-background", "-Background"}, "", "WARNING: Unknown command line options: -Background; \n"},
      {"an empty version to commit", {"-background", "-commit", ""}, "", "WARNING: Received empty -commit option\n"},
      {"a target longer than any",
       {"-background", "-select_target", std::string(5000, 't')},
       "",
       "WARNING: Received too long -select_target option: its value is 5000 characters long, at most 4096 are taken; "
       "the option is ignored\n"},
      {"a 65th service address",
       {"-background"},
       manyAddresses,
       " has 65 items: the first 64 are used; the other 1 are not used, and kept in the file as they are\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"altv_launcher.cfg", "altv_launcher.log"}) fs::remove(InGame(name));
    if (!c.preferences.empty()) std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary) << c.preferences;
    ChildProcess child = StartSaying(c.arguments);
    const bool started = WaitForStartupEnd(child);
    child.Kill(SIGKILL);
    child.Wait();
    ASSERT_TRUE(started);
    EXPECT_EQ(CountSaid(c.said), 1u) << ReadBytes(errors);
  }
  // The start-up saved the preferences with the address it did not use.
  EXPECT_NE(ReadBytes(InGame("altv_launcher.cfg")).find("\t\t<item>http://127.0.0.1:9/64/</item>\r\n"),
            std::string::npos);

  // A second launcher, and one while the game runs: refused.
  const auto ExpectRefused = [&](const std::string& said) {
    ChildProcess refused = StartSaying({"-background"});
    refused.ReadAll(10s);
    const std::optional<int> status = refused.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 16) << *status;
    EXPECT_EQ(CountSaid("WARNING: " + said + "\n"), 1u) << ReadBytes(errors);
  };
  ChildProcess first = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(first));
  ExpectRefused("Another launcher works on the game folder " + fs::canonical(Game()).string() +
                ": this one does not start");
  first.Kill(SIGKILL);
  first.Wait();
  ChildProcess game = ChildProcess::Helper({"hold-mutex", "altv_client_mutex"},
                                           {{"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()}});
  ASSERT_EQ(game.ReadLine(), "locked");
  ExpectRefused("The game is running (or the launcher that started it): the launcher does not start");
  game.CloseInput();
  game.Wait();
}

TEST_F(LauncherProgramTest, WhileTheGameRunsNoLauncherStarts) {
  ChildProcess game = ChildProcess::Helper({"hold-mutex", "altv_client_mutex"},
                                           {{"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()}});
  ASSERT_EQ(game.ReadLine(), "locked");
  const Ended normal = Run({});
  EXPECT_EQ(normal.status, 16);
  EXPECT_EQ(normal.lastLine, "exit_code=0x01000010");
  const Ended background = Run({"-background"});
  EXPECT_EQ(background.status, 16);
  EXPECT_EQ(background.lastLine, "exit_code=0x010000D0");
  EXPECT_FALSE(fs::exists(InGame("altv_launcher.log")));
  game.CloseInput();
  game.Wait();
  ChildProcess launcher = Start({"-background"});
  EXPECT_TRUE(WaitForStartupEnd(launcher));
}

TEST_F(LauncherProgramTest, ARestartWaitsForTheOldLauncherToGo) {
  ChildProcess old = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(old));
  ChildProcess restarted = Start({"-restart", "-background"});
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(restarted.Wait(0ms).has_value());  // still waiting for the mutex
  EXPECT_EQ(CountInLog(L"params=\""), 1u);
  old.Kill(SIGKILL);
  old.Wait();
  EXPECT_TRUE(WaitForStartupEnd(restarted));
  EXPECT_EQ(CountInLog(L"-restart -background\"\r\n"), 1u);
}

TEST_F(LauncherProgramTest, StagedFilesAreTakenInWithACommit) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* options;  // the options of the preferences file before
    const char* launcherVersion;
  };
  const std::vector<Case> cases = {
      {"commit", {"-commit", "1.2.3", "-background"}, "default", "1.2.3"},
      {"apply_updates left set", {"-background"}, "apply_updates", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"altv_launcher.cfg", "altv_launcher.cfg.update", "app_type.xml", "altv_launcher.log"}) {
      fs::remove(InGame(name));
    }
    std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n\t<options>" << c.options
        << "</options>\r\n\t<lang>en</lang>\r\n\t<torrent_ports_begin>7001</torrent_ports_begin>\r\n</info>\r\n";
    std::ofstream(InGame("altv_launcher.cfg.update"), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n\t<lang>de</lang>\r\n"
           "\t<client_ver>10203.456</client_ver>\r\n</info>\r\n";
    ChildProcess child = Start(c.arguments);
    ASSERT_TRUE(WaitForStartupEnd(child));
    child.Kill(SIGKILL);
    child.Wait();

    EXPECT_FALSE(fs::exists(InGame("altv_launcher.cfg.update")));
    const std::string cfg = ReadBytes(InGame("altv_launcher.cfg"));
    EXPECT_EQ(cfg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!-->"
                        "\r\n<info version=\"3.1\">\r\n\t<options>default</options>\r\n",
                        0),
              0u)
        << cfg;
    EXPECT_NE(cfg.find("\t<lang>de</lang>\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("\t<torrent_ports_begin>7001</torrent_ports_begin>\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("\t<client_ver>1.2.3.456</client_ver>\r\n"), std::string::npos);  // normalised
    EXPECT_NE(cfg.find(std::string("\t<launcher_ver>") + c.launcherVersion + "</launcher_ver>\r\n"),
              std::string::npos);
    // The staged preferences changed the configuration: app_type.xml is written.
    EXPECT_NE(ReadBytes(InGame("app_type.xml")).find("<protocol"), std::string::npos);
    EXPECT_EQ(CountInLog(L"Process configuration file: '" + qx::platform::FromUtf8(InGame("altv_launcher.cfg.update").string())),
              1u);
  }
}

TEST_F(LauncherProgramTest, ForcedBinaryDiffsBecomeIntegrityRequestsOfTheKeptParts) {
  std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n"
         "\t<options>force_bindiffs;integrity_nothing</options>\r\n</info>\r\n";
  ChildProcess child = Start({"-background"});
  ASSERT_TRUE(WaitForStartupEnd(child));
  const std::string cfg = ReadBytes(InGame("altv_launcher.cfg"));
  EXPECT_NE(cfg.find("\t<options>default;integrity_client</options>\r\n"), std::string::npos) << cfg;
}

TEST_F(LauncherProgramTest, AppTypeFileIsWrittenWhenTheChainChanged) {
  struct Case {
    std::vector<std::string> arguments;
    bool written;
  };
  const std::vector<Case> cases = {
      {{"-background"}, false},
      {{"-background", "-select_target", "sd"}, true},
      {{"-background", "-switch_to", "content"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    fs::remove(InGame("app_type.xml"));
    ChildProcess child = Start(c.arguments);
    ASSERT_TRUE(WaitForStartupEnd(child));
    child.Kill(SIGKILL);
    child.Wait();
    if (c.written) {
      EXPECT_TRUE(fs::exists(InGame("app_type.xml")));
    } else if (fs::exists(InGame("app_type.xml"))) {
      // The start-up left it alone; the update that begins right after writes it as
      // it prepares, and on a busy machine the kill can come after that.
      EXPECT_EQ(CountInLog(L"Start update process"), 1u) << "written before the update began";
    }
  }
}

TEST_F(LauncherProgramTest, AnArgumentHoldingQuotesIsOneValueNeverAnotherOption) {
  ChildProcess child = Start({"-background", "-switch_to", "x\" -select_target \"sd"});
  ASSERT_TRUE(WaitForStartupEnd(child));
  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_EQ(CountInLog(L"Applying -switch_to x\" -select_target \"sd option"), 1u) << qx::platform::ToUtf8(ReadLog());
  EXPECT_EQ(CountInLog(L"Applying -select_target"), 0u);
}

TEST_F(LauncherProgramTest, ALogOverTheLimitBecomesTheBackupAtTheNextStart) {
  std::string old(102401, 'L');
  old[0] = '\xFF';
  old[1] = '\xFE';
  std::ofstream(InGame("altv_launcher.log"), std::ios::binary) << old;
  const Ended ended = Run({"-background", "-protocol", "2"});
  EXPECT_EQ(ended.status, 19);
  EXPECT_EQ(ReadBytes(InGame("altv_launcher.log.bak")), old);
  bool bom = false;
  const std::wstring log = ReadLog(&bom);
  EXPECT_TRUE(bom);
  EXPECT_EQ(log.rfind(L"Log started:\r\n", 0), 0u);
  EXPECT_NE(log.find(L"WARNING:\tFailed to delete backup log file: "), std::wstring::npos);
}

TEST_F(LauncherProgramTest, AFolderThatCannotBeWrittenEndsTheRunWithoutElevating) {
  qx::test::Immutable locked(Game().string());
  if (!locked.Ok()) GTEST_SKIP() << "immutable folders are not available here";
  const Ended ended = Run({"-background"});
  EXPECT_EQ(ended.status, 9);
  EXPECT_EQ(ended.lastLine, "exit_code=0x010000C9");
  EXPECT_FALSE(fs::exists(InGame("altv_launcher.log")));
}

// The process is gone, or only its exit status waits for whoever adopted it.
bool ProcessEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0;
}

// The session of a running process (/proc/<pid>/stat: the fourth field after the name).
std::string SessionOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 4; ++i) fields >> field;
  return field;
}

TEST_F(LauncherProgramTest, TheTrayCompanionStartsWithTheLauncherAndIsAStartUpProgramWhileAutomaticUpdatingIsOn) {
  fs::copy_file(QX_TRAY_COMPANION_PATH, InGame("QuorvexGameUpdater"));
  std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n"
         "\t<display_auto_update>1</display_auto_update>\r\n\t<auto_update>2</auto_update>\r\n</info>\r\n";
  const fs::path entry = root.Path() / "config" / "autostart" / "Altivane.desktop";

  ChildProcess child = Start({"-background"});
  ASSERT_TRUE(qx::test::WaitFor([&] { return !ReadBytes(InGame("QuorvexGameUpdater.log")).empty(); }));
  std::vector<std::string> words;
  std::stringstream line(ReadBytes(InGame("QuorvexGameUpdater.log")));
  for (std::string word; std::getline(line, word, '\t');) words.push_back(word);
  ASSERT_FALSE(words.empty());
  const std::string companion = words.front();
  words.erase(words.begin());
  EXPECT_EQ(words, (std::vector<std::string>{"-protocol", "1", "-command", "notify_started", "-caller_pid",
                                             std::to_string(child.Pid()), "-caller_mode", "3\n"}));
  EXPECT_NE(ReadBytes(entry).find("\nExec=\"" + InGame("QuorvexGameUpdater").string() + "\"\n"), std::string::npos)
      << ReadBytes(entry);
  // A session of its own: the launcher's terminal going away does not end it.
  EXPECT_EQ(SessionOf(companion), companion);
  EXPECT_NE(SessionOf(std::to_string(child.Pid())), companion);
  // The companion goes with the launcher that started it.
  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_TRUE(qx::test::WaitFor([&] { return ProcessEnded(companion); }));

  // Automatic updating switched off: the entry goes at the next start.
  std::string cfg = ReadBytes(InGame("altv_launcher.cfg"));
  const std::string on = "<auto_update>2<";
  ASSERT_NE(cfg.find(on), std::string::npos) << cfg;
  cfg.replace(cfg.find(on), on.size(), "<auto_update>1<");
  std::ofstream(InGame("altv_launcher.cfg"), std::ios::binary) << cfg;
  ChildProcess again = Start({"-background"});
  // The companion is seen to last in the start-up.
  EXPECT_TRUE(qx::test::WaitFor([&] { return CountInLog(L"Tray executable has been removed from startup") == 1; }));
  EXPECT_FALSE(fs::exists(entry));
  again.Kill(SIGKILL);
  again.Wait();
}

// A staged program of the launcher's replaces the one in use at a commit only once it
// shows that it can be started or loaded; one that cannot is set aside, the log names
// it, and the start goes on with the one in use.
TEST_F(LauncherProgramTest, StagedProgramsAreSwappedInWithACommit) {
  const std::string companion = ReadBytes(QX_TRAY_COMPANION_PATH);
  const struct {
    const char* name;
    const char* file;   // the staged program's target
    std::string staged;
    bool swapped;
  } cases[] = {
      {"a tray companion that can start", "QuorvexGameUpdater", companion, true},
      {"a truncated tray companion", "QuorvexGameUpdater", companion.substr(0, companion.size() / 2), false},
      {"a tray companion of zero bytes", "QuorvexGameUpdater", "", false},
      {"a 7z module that cannot load", "7z.so", "not a module", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(InGame("altv_launcher.log"));
    for (const auto& entry : fs::directory_iterator(Game())) {
      if (entry.path().filename() != kProgram) fs::remove_all(entry.path());
    }
    const std::string file = c.file;
    std::ofstream(InGame(file), std::ios::binary) << "old program";
    std::ofstream(InGame(file + ".update"), std::ios::binary) << c.staged;
    fs::permissions(InGame(file + ".update"), fs::perms::owner_all, fs::perm_options::replace);
    // A folder is no staged file.
    if (file != "7z.so") fs::create_directory(InGame("7z.so.update"));
    {
      ChildProcess child = Start({"-commit", "2.0", "-background"});
      ASSERT_TRUE(WaitForStartupEnd(child));
      child.Kill(SIGKILL);
      child.Wait();
    }
    std::vector<std::string> retired;
    for (const auto& entry : fs::directory_iterator(Game())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(file + ".", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".killme") {
        retired.push_back(name);
      }
    }
    const std::wstring staged = qx::platform::FromUtf8(InGame(file + ".update").string());
    if (c.swapped) {
      EXPECT_TRUE(ReadBytes(InGame(file)) == c.staged);
      ASSERT_EQ(retired.size(), 1u);
      EXPECT_EQ(retired[0].size(), file.size() + 1 + 8 + 7);
      EXPECT_EQ(ReadBytes(InGame(retired[0])), "old program");
      EXPECT_EQ(CountInLog(L"Replace \"" + qx::platform::FromUtf8(file) + L"\" with \"" +
                           qx::platform::FromUtf8(file) + L".update\""),
                1u);
    } else {
      EXPECT_EQ(ReadBytes(InGame(file)), "old program");
      EXPECT_EQ(retired, std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(InGame(file + ".update")));
      EXPECT_TRUE(ReadBytes(InGame(file + ".update.bad")) == c.staged);
      EXPECT_EQ(CountInLog(L"ERROR:\tThe staged file '" + staged + L"' does not replace '"), 1u) << qx::platform::ToUtf8(ReadLog());
      EXPECT_EQ(CountInLog(L"Replace"), 0u);
    }
    if (file != "7z.so") {
      EXPECT_TRUE(fs::is_directory(InGame("7z.so.update")));
    }
    // A companion started by the launcher goes with it.
    std::string started;
    std::getline(std::ifstream(InGame("QuorvexGameUpdater.log")), started);
    if (!started.empty()) {
      const std::string pid = started.substr(0, started.find('\t'));
      EXPECT_TRUE(qx::test::WaitFor([&] { return ProcessEnded(pid); }));
    }
  }
}

}  // namespace
