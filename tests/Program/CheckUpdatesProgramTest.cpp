// The check-updates run of the real program, without a display, against the local
// update service and a sample game: its answer in the exit status and in the
// exit-code word on its last output line, its own log, and its early end when a
// launcher starts. Also the news the update service names, shown by the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/Utf16Text.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using qx::test::ChildProcess;
using qx::test::ReadBytes;
using qx::test::WriteBytes;
using qx::test::UpdateServiceProcess;
using namespace std::chrono_literals;

// Replaces each occurrence in place. The search goes on behind the inserted text, so a replacement
// that contains the searched text is not matched again. The searched text must not be empty, since
// an empty one matches at every position.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

struct Outcome {
  int status = -1;          // the exit status; -1 when it did not end normally
  std::string lastLine;     // its last output line
};

class CheckUpdatesProgramTest : public ::testing::Test {
 protected:
  // Makes the sample once for the whole suite, as building it is the slow part. The order matters:
  // the service needs its repository folder to exist, and the sample maker needs the address of
  // the running service, which ends up in the sample's preferences.
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    service = new UpdateServiceProcess(Sample() / "repository");
    ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH,
                       {"--output", Sample().string(), "--service-url", service->Url(""), "--versions", "2", "--size",
                        "200000", "--volume-size", "65536"});
    maker.ReadAll(5min);
    const std::optional<int> status = maker.Wait(5min);
    // A maker that timed out, died by a signal or returned non-zero leaves this false, and SetUp
    // then fails every test with one clear message instead of errors about absent files.
    made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  static void TearDownTestSuite() {
    // The service goes first, because the folder it serves lies inside the suite's temporary
    // folder.
    delete service;
    delete suiteDir;
  }

  // Gives each test its own copy of the installed game with the real launcher in it, so edits to
  // preferences and logs stay within the test. The shared sample itself is left as it was made.
  void SetUp() override {
    ASSERT_TRUE(made) << "the sample game was not made";
    fs::copy(Sample() / "installed", Game(), fs::copy_options::recursive);
    fs::copy_file(QX_LAUNCHER_PATH, Game() / "altv_launcher");
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "runtime");
    // The XDG base directory specification wants a runtime folder that its owner alone can access.
    fs::permissions(root.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  fs::path Game() const { return root.Path() / "game"; }

  // Edits the game's preferences file.
  void EditPreferences(const std::function<void(std::string&)>& edit) const {
    std::string cfg = ReadBytes(Game() / "altv_launcher.cfg");
    edit(cfg);
    WriteBytes(Game() / "altv_launcher.cfg", cfg);
  }
  // Points the game at another update service.
  void UseService(const UpdateServiceProcess& other) const {
    // Works by replacing the suite service's address, so the preferences must still hold that one:
    // after a first call, a second finds nothing to replace unless the file was restored in
    // between.
    EditPreferences([&](std::string& cfg) { Replace(cfg, service->Url(""), other.Url("")); });
  }

  // Starts the copied launcher with configuration and runtime folders below the test's own root,
  // so it meets neither the user's settings nor a launcher of the real session. Two processes
  // started by one test share these folders. The empty display variables keep it off any desktop.
  ChildProcess Start(const std::vector<std::string>& arguments) const {
    return ChildProcess((Game() / "altv_launcher").string(), arguments,
                        {{"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                         {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}});
  }

  // Reads the output first and collects the exit status afterwards, each with a time limit. A run
  // that is killed by a signal or does not end in time keeps the status -1, which matches none of
  // the expected answers.
  static Outcome Finish(ChildProcess& launcher) {
    const std::string output = launcher.ReadAll(120s);
    Outcome outcome;
    const std::optional<int> status = launcher.Wait(30s);
    if (status && WIFEXITED(*status)) outcome.status = WEXITSTATUS(*status);
    std::string trimmed = output;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    // Takes what follows the last remaining line break: "a\nexit_code=0x01064091\n" loses its
    // final break, the other one is found at 1, and the text from 2 on is the answer. Output of a
    // single line is taken whole.
    outcome.lastLine = trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
    return outcome;
  }

  Outcome Check(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments = {"-check_updates"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ChildProcess launcher = Start(arguments);
    return Finish(launcher);
  }

  static std::wstring ReadLog(const fs::path& path) {
    // A log that does not exist yet reads as empty, so a test can poll for a line before the
    // program has created the file, and an empty result can stand for a log that was not written.
    return fs::exists(path) ? qx::test::DecodeUtf16Le(ReadBytes(path)) : std::wstring();
  }
  std::wstring CheckLog() const { return ReadLog(Game() / "logs" / "altv_launcher_check_updates.log"); }
  std::wstring LauncherLog() const { return ReadLog(Game() / "altv_launcher.log"); }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite and shared by the
  // tests in between.
  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline bool made = false;
  qx::test::TempDir root;
};

TEST_F(CheckUpdatesProgramTest, AnswersWhetherTheGameHasUpdates) {
  // The first version: the service has a step for it.
  Outcome outcome = Check();
  // The exit status gives the short answer: 1 for existing updates, 0 for none, 2 for a failed
  // check and 3 for an interrupted one. The word on the last line is compared as well, since
  // different reasons can share a status.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.lastLine, "exit_code=0x010C8091");
  const std::wstring log = CheckLog();
  EXPECT_NE(log.find(L"Start background checking updates..."), std::wstring::npos) << qx::platform::ToUtf8(log);
  EXPECT_NE(log.find(L"Request complete. Updates exist."), std::wstring::npos);
  EXPECT_NE(log.find(L"Finish background checking updates: "), std::wstring::npos);
  EXPECT_NE(log.find(L"Stop. Mode: check updates; Reason: operation finished"), std::wstring::npos);
  // Its own log: the normal one is not written.
  EXPECT_TRUE(LauncherLog().empty());

  // The second version: nothing newer.
  EditPreferences([](std::string& cfg) { Replace(cfg, "1.0.0.1", "1.0.0.2"); });
  // Only the version text in the preferences changed; the game's files are still those of the
  // first version, so the answer follows the recorded version.
  outcome = Check();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lastLine, "exit_code=0x01064091");
  EXPECT_NE(CheckLog().find(L"Request complete. Target is up to date."), std::wstring::npos);
}

TEST_F(CheckUpdatesProgramTest, AnUnavailableServiceIsAFailedCheck) {
  UpdateServiceProcess unavailable(Sample() / "repository", {"--fail-status", "503"});
  UseService(unavailable);
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.status, 2);
  // The same word as for a refused answer or an absent address; what tells these failures apart is
  // the log line.
  EXPECT_EQ(outcome.lastLine, "exit_code=0x01190091");
  EXPECT_NE(CheckLog().find(L"http request failed. what: "), std::wstring::npos) << qx::platform::ToUtf8(CheckLog());
}

// An answer for another installed version is one the update refuses as invalid data:
// it tells nothing of this game's updates, so the check failed.
TEST_F(CheckUpdatesProgramTest, AnAnswerTheUpdateRefusesIsAFailedCheck) {
  // The answers are altered in a copy, because the other tests use the shared repository.
  const fs::path stale = root.Path() / "stale";
  fs::create_directories(stale);
  fs::copy(Sample() / "repository" / "updates", stale / "updates", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(stale / "updates")) {
    if (entry.path().extension() != ".xml") continue;
    std::string xml = ReadBytes(entry.path());
    const std::size_t from = xml.find("<version_from>");
    if (from == std::string::npos) continue;
    xml.replace(from, xml.find("</version_from>") - from, "<version_from>0.9.9.9");
    WriteBytes(entry.path(), xml);
  }
  UpdateServiceProcess other(stale);
  UseService(other);
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.lastLine, "exit_code=0x01190091");
  EXPECT_NE(CheckLog().find(L"Error while parsing US response. Invalid data received from update service: "),
            std::wstring::npos)
      << qx::platform::ToUtf8(CheckLog());
}

// Both runs stop before they have a check result. The status must still be 2, so that a caller
// does not take it for "no updates", while the word keeps the particular reason for the stop.
TEST_F(CheckUpdatesProgramTest, ARunWithoutACheckResultAnswersAsAFailedCheck) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool breakPreferences;
    const char* lastLine;
  } cases[] = {
      {"refused protocol", {"-protocol", "2"}, false, "exit_code=0x01000093"},
      {"unreadable preferences", {}, true, "exit_code=0x01000089"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = ReadBytes(Game() / "altv_launcher.cfg");
    if (c.breakPreferences) {
      // There, but not a file that can be read.
      fs::remove(Game() / "altv_launcher.cfg");
      // A folder under the file's name cannot be read as a file even by root, whom removed
      // permissions would not stop.
      fs::create_directory(Game() / "altv_launcher.cfg");
    }
    const Outcome outcome = Check(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.lastLine, c.lastLine);
    // Clears the way whether a file or a folder now has the name; the saved bytes can be written
    // back only once the folder is gone, and the next case needs them.
    fs::remove_all(Game() / "altv_launcher.cfg");
    WriteBytes(Game() / "altv_launcher.cfg", kept);
  }
}

// No service to ask: the check failed, and its log and standard error say why.
TEST_F(CheckUpdatesProgramTest, WithoutAServiceAddressTheCheckFailsAndSaysWhy) {
  const std::string kept = ReadBytes(Game() / "altv_launcher.cfg");
  for (const bool withPreferences : {false, true}) {
    SCOPED_TRACE(withPreferences ? "preferences without an address" : "no preferences");
    // The pass without preferences deletes the file, so each pass starts by writing it back.
    WriteBytes(Game() / "altv_launcher.cfg", kept);
    if (withPreferences) {
      EditPreferences([](std::string& cfg) {
        const std::size_t from = cfg.find("<patch_info_urls>");
        const std::size_t to = cfg.find("</patch_info_urls>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << cfg;
        // Cuts the element with both its tags. The closing tag is 18 characters long, so with the
        // opening tag at 40 and the closing one at 100 the length is 100 + 18 - 40 = 78.
        cfg.erase(from, to + std::string("</patch_info_urls>").size() - from);
      });
    } else {
      fs::remove(Game() / "altv_launcher.cfg");
    }
    // Without this the second pass could find the reason that the first one logged.
    fs::remove_all(Game() / "logs");
    const fs::path errors = root.Path() / "errors.txt";
    // The shell is there to send standard error to a file of its own. The exec puts the launcher
    // in the shell's place, so the status and the output that Finish collects are the launcher's.
    // The path arrives as $0 and the file's name through the environment, so neither needs quoting
    // inside the script.
    ChildProcess launcher("/bin/sh", {"-c", "exec \"$0\" -check_updates 2>\"$ERRORS\"", (Game() / "altv_launcher").string()},
                          {{"ERRORS", errors.string()},
                           {"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                           {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""}});
    const Outcome outcome = Finish(launcher);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.lastLine, "exit_code=0x01190091");
    const std::wstring reason = L"Update service's URL is not specified in configuration file.";
    EXPECT_NE(CheckLog().find(L"ERROR:\t" + reason), std::wstring::npos) << qx::platform::ToUtf8(CheckLog());
    // Compares the whole file, so the reason must be said exactly once and nothing else may be
    // written beside it.
    EXPECT_EQ(ReadBytes(errors), "ERROR: " + qx::platform::ToUtf8(reason) + "\n");
  }
}

TEST_F(CheckUpdatesProgramTest, AStartingLauncherEndsAWaitingCheck) {
  // The answer trickles, so the check is still waiting for it.
  UpdateServiceProcess slow(Sample() / "repository", {"--rate", "1"});
  // Saved before the switch to the slow service, so that the last check can ask the suite's normal
  // one again.
  const std::string kept = ReadBytes(Game() / "altv_launcher.cfg");
  UseService(slow);
  ChildProcess check = Start({"-check_updates"});
  // The launcher may start only once the check has logged its request; earlier, the check would
  // not yet be waiting for an answer and the test would cover another moment.
  ASSERT_TRUE(qx::test::WaitFor([&] { return CheckLog().find(L"send http request. url: ") != std::wstring::npos; }, 60s));
  ChildProcess launcher = Start({"-background"});
  const Outcome outcome = Finish(check);
  // The launcher has done its part once the check has ended. It is killed and reaped before the
  // expectations and before the next check starts.
  launcher.Kill(SIGKILL);
  launcher.Wait();
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.lastLine, "exit_code=0x0112C092");
  EXPECT_NE(CheckLog().find(L"Stop. Mode: check updates; Reason: operation canceled"), std::wstring::npos);

  // The launcher's signal was a pulse: a check started after it runs to its answer.
  WriteBytes(Game() / "altv_launcher.cfg", kept);
  const Outcome next = Check();
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(next.lastLine, "exit_code=0x010C8091");
}

// An end signal ends a waiting check as a starting launcher does: as interrupted.
TEST_F(CheckUpdatesProgramTest, AnEndSignalEndsAWaitingCheckAsInterrupted) {
  UpdateServiceProcess slow(Sample() / "repository", {"--rate", "1"});
  UseService(slow);
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The log of the previous signal's run already holds the request line; left in place, it would
    // satisfy the wait below at once and the signal could come before the new check is waiting.
    fs::remove(Game() / "logs" / "altv_launcher_check_updates.log");
    ChildProcess check = Start({"-check_updates"});
    ASSERT_TRUE(
        qx::test::WaitFor([&] { return CheckLog().find(L"send http request. url: ") != std::wstring::npos; }, 60s));
    check.Kill(signal);
    const Outcome outcome = Finish(check);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.lastLine, "exit_code=0x0112C092");
  }
}

TEST_F(CheckUpdatesProgramTest, ThePageShowsTheNewsTheServiceNames) {
  // A repository of its own whose first answer names the news.
  const fs::path repository = root.Path() / "repository";
  fs::copy(Sample() / "repository", repository, fs::copy_options::recursive);
  WriteBytes(repository / "news" / "today.html", "<div class=\"b-dinamic-background\">Season 3 is here</div>");
  // Started before the answers are edited, because the news address written into them contains
  // this service's own address.
  UpdateServiceProcess own(repository);
  for (const auto& entry : fs::recursive_directory_iterator(repository / "updates")) {
    if (entry.path().extension() != ".xml") continue;
    std::string xml = ReadBytes(entry.path());
    const std::size_t end = xml.rfind("</patch>");
    ASSERT_NE(end, std::string::npos);
    // Inserted before the last closing patch tag, which makes the element a child of that patch.
    xml.insert(end, "<dynamic_content>" + own.Url("/news/today.html") + "</dynamic_content>");
    WriteBytes(entry.path(), xml);
  }
  UseService(own);
  EditPreferences([](std::string& cfg) {
    Replace(cfg, "<launcher_transport>3<", "<launcher_transport>2<");
    // The setting goes in as the last child of the root element. With automatic updating on, the
    // background launcher asks the service with no player there to start it.
    cfg.insert(cfg.rfind("</info>"), "\t<auto_update>2</auto_update>\r\n");
  });
  ChildProcess launcher = Start({"-background"});
  const auto logged = [&] { return LauncherLog(); };
  const bool shown = qx::test::WaitFor(
      [&] { return logged().find(L"Page dynamic content: ") != std::wstring::npos; }, 120s);
  // Killed whether or not the news appeared, and before the assertion that can leave the test, so
  // a failure leaves no launcher running.
  launcher.Kill(SIGKILL);
  launcher.Wait();
  ASSERT_TRUE(shown) << qx::platform::ToUtf8(logged());
  // The wait looked just for the start of the line; this also requires the news page's markup to
  // be logged unchanged.
  EXPECT_NE(logged().find(L"Page dynamic content: <div class=\"b-dinamic-background\">Season 3 is here</div>"),
            std::wstring::npos);
}

}  // namespace
