// The tray companion: its request line, its start as a real process (the companion's
// stand-in records what it was given), the check of the process's owner, and its
// entry among the user's start-up programs (desktop files in a folder of the test's own).
#include "App/TrayCompanion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/AutostartEntries.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcessInfo.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/ChildProcess.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/PasswordDatabase.h"
#include "Support/ScopedVariable.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::app::AutostartFolder;

// Cuts a line at its tabs. An empty field between two tabs stays as an empty word, but a tab at
// the very end adds none.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream in(line);
  std::string word;
  while (std::getline(in, word, '\t')) words.push_back(word);
  return words;
}

// The caller's pid, the mode and the time-out are each left out when they are 0: pid 0 with mode 2
// and time-out 30 puts just -caller_mode 2 and -force_timeout 30 after the command. An extra that
// is null or empty adds no word, not even an empty one.
TEST(TrayCompanionRequestTest, WordsFollowTheProtocolOrder) {
  struct Case {
    const char* name;
    std::uint32_t pid;
    std::int32_t mode;
    std::int32_t timeout;
    const wchar_t* extra;
    std::vector<String> words;
  };
  const std::vector<Case> cases = {
      {"plain start in the normal mode", 4242, 0, 0, L"",
       {L"-protocol", L"1", L"-command", L"notify_started", L"-caller_pid", L"4242"}},
      {"background mode", 4242, 3, 0, L"",
       {L"-protocol", L"1", L"-command", L"notify_started", L"-caller_pid", L"4242", L"-caller_mode", L"3"}},
      {"replaced companion", 7, 0, 0, L"-upgraded",
       {L"-protocol", L"1", L"-command", L"notify_started", L"-caller_pid", L"7", L"-upgraded"}},
      {"no caller, forced time-out", 0, 2, 30, nullptr,
       {L"-protocol", L"1", L"-command", L"notify_started", L"-caller_mode", L"2", L"-force_timeout", L"30"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrayCompanion::BuildRequest(1, L"notify_started", c.pid, c.mode, c.timeout, c.extra), c.words) << c.name;
  }
}

TEST(TrayCompanionAllowedTest, OnlyTheSessionsOwnUserMayMakeRequests) {
  // Static because the lambdas below capture nothing and so can use only objects with static
  // storage. Each row of the table sets both names before the queries run.
  static String processUser;
  static String sessionUser;
  const qx::utils::ProcessInfo::Queries queries{
      [](String& user) -> qx::HRESULT {
        user = processUser;
        return qx::S_OK;
      },
      [](String& user) -> qx::HRESULT {
        user = sessionUser;
        return qx::S_OK;
      },
      [](String& uid) -> qx::HRESULT {
        uid.clear();
        return qx::S_OK;
      }};
  struct Case {
    const wchar_t* process;
    const wchar_t* session;
    bool allowed;
    const wchar_t* message;
  };
  // Names are compared with their letter case, so alice and Alice are different users. When either
  // name is empty there is nothing to compare: the request is allowed and the message stays empty.
  const std::vector<Case> cases = {
      {L"alice", L"alice", true, L""},
      {L"root", L"alice", false, L"Process owner (root) differs from session owner (alice)."},
      {L"alice", L"Alice", false, L"Process owner (alice) differs from session owner (Alice)."},
      {L"", L"alice", true, L""},
      {L"root", L"", true, L""},
  };
  for (const Case& c : cases) {
    processUser = c.process;
    sessionUser = c.session;
    // Built anew for each row, after both names are set, so that no row depends on what an earlier
    // object has read.
    qx::utils::ProcessInfo identity(queries);
    String message;
    EXPECT_EQ(TrayCompanion::IsAllowed(&message, identity), c.allowed) << c.process << L"/" << c.session;
    EXPECT_EQ(message, String(c.message));
  }
}

// The companion's stand-in started for real, in a runtime folder and with a log of the test's own.
class TrayCompanionProcessTest : public ::testing::Test {
 protected:
  std::string LogPath() const { return (dir.Path() / "companion.log").string(); }
  // Reads the whole log afresh on each call, so it can be polled while another process is writing.
  // A log that does not exist yet gives no lines rather than an error.
  std::vector<std::string> LoggedLines() const {
    std::ifstream in(LogPath());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  // Both folders must stay declared ahead of the variables: members are built in this order, and
  // logEnv and runtimeEnv read the folders' paths while they are built. At the end the variables
  // go first, before the folders they name.
  qx::test::TempDir dir;
  qx::test::TempDir runtime;
  qx::test::ScopedVariable logEnv{"QX_TRAY_COMPANION_LOG", LogPath().c_str()};
  qx::test::ScopedVariable runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
  qx::test::LogCapture log;
};

TEST_F(TrayCompanionProcessTest, StartsWithExactlyTheRequestAndEndsWhenAskedOrWhenItsCallerIsGone) {
  struct Case {
    const char* name;
    bool endByCommand;
  };
  for (const Case c : {Case{"ended by the shutdown request", true}, Case{"ended when the caller is gone", false}}) {
    SCOPED_TRACE(c.name);
    // Lines left from the previous round would satisfy the wait below before the new companion has
    // written anything. Removing a file that is not there is no error.
    fs::remove(LogPath());
    log.Clear();
    // A separate process plays the caller, so that one round can kill it while the test itself
    // goes on.
    qx::test::ChildProcess caller("/bin/sleep", {"60"});
    qx::platform::ChildProcess companion;
    ASSERT_EQ(TrayCompanion::RunTrayRequest(QX_TRAY_COMPANION_PATH, 1, L"notify_started",
                                            static_cast<std::uint32_t>(caller.Pid()), 3, 0, L"-upgraded", &companion),
              qx::S_OK);
    ASSERT_TRUE(qx::test::WaitFor([&] { return !LoggedLines().empty(); }));
    const std::string pid = std::to_string(caller.Pid());
    EXPECT_EQ(SplitTabs(LoggedLines()[0]),
              (std::vector<std::string>{std::to_string(companion.Id()), "-protocol", "1", "-command", "notify_started",
                                        "-caller_pid", pid, "-caller_mode", "3", "-upgraded"}));
    EXPECT_EQ(log.Count(0, L"Running tray request: " + String(QX_TRAY_COMPANION_PATH) +
                               L" -protocol 1 -command notify_started -caller_pid " + String(pid.c_str()) +
                               L" -caller_mode 3 -upgraded"),
              1u);
    // Still there until it is told or its caller goes.
    EXPECT_FALSE(companion.Wait(0));
    if (c.endByCommand) {
      qx::platform::ChildProcess request;
      // The shutdown is sent by starting the same program a second time. Two processes must then
      // end: this request, and the companion started earlier, which is checked after the branch.
      ASSERT_EQ(TrayCompanion::RunTrayRequest(QX_TRAY_COMPANION_PATH, 1, L"shutdown", 1, 0, 0, L"", &request), qx::S_OK);
      EXPECT_TRUE(request.Wait(10000));
    } else {
      caller.Kill(SIGKILL);
      // The wait also reaps the caller. A killed child that nobody has waited for remains as a
      // zombie, and its pid would still be found by a companion that looks for it.
      ASSERT_TRUE(caller.Wait().has_value());
    }
    ASSERT_TRUE(companion.Wait(10000));
    EXPECT_EQ(companion.ExitCode(), 0);
  }
}

// HResultFromWin32(2) is the 0x80070002 of the log line: the Win32 error 2, file not found, in the
// low half under the prefix 0x8007. The same failure must appear both as the result and in the
// log.
TEST_F(TrayCompanionProcessTest, AProgramThatCannotStartIsLoggedWithItsError) {
  const String missing(dir.Wide("QuorvexGameUpdater"));
  EXPECT_EQ(TrayCompanion::RunTrayRequest(missing, 1, L"sync", 1, 0, 0, L""), qx::HResultFromWin32(2));
  EXPECT_EQ(log.Count(2, L"Failed to start process. Error(0x80070002): "), 1u);
}

// Start-up entries in a folder of the test's own.
class TrayStartupEntryTest : public ::testing::Test {
 protected:
  std::wstring Folder() const { return dir.Wide("autostart"); }
  // Takes the name without its extension and makes the folder if needed. The content is written in
  // binary from a string that knows its length, so zero bytes reach the file as well.
  void Put(const std::string& name, const std::string& content) const {
    fs::create_directories(dir.Path() / "autostart");
    std::ofstream(dir.Path() / "autostart" / (name + ".desktop"), std::ios::binary) << content;
  }
  // The exec text goes in as it is, without quoting or escaping, which lets a case write a quoted
  // path or one whose closing quote is missing.
  static std::string Entry(const std::string& exec) { return "[Desktop Entry]\nType=Application\nExec=" + exec + "\n"; }
  // Listing a folder that does not exist throws, so call this only after Put or a successful add
  // has made it.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "autostart")) names.insert(entry.path().filename());
    return names;
  }
  std::optional<std::wstring> ProgramOf(const std::string& name) const {
    std::wstring program;
    if (AutostartFolder(Folder()).ReadProgram(qx::platform::FromUtf8(name), program) != 0) return std::nullopt;
    return program;
  }

  qx::test::TempDir dir;
  qx::test::LogCapture log;
  const String companion = L"/games/Altivane/QuorvexGameUpdater";
};

TEST_F(TrayStartupEntryTest, AddingAndRemovingKeepToTheCompanionsOwnEntries) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;
    std::set<std::string> afterAdd;
    std::set<std::string> afterRemove;
  };
  const std::string elsewhere = Entry("/usr/bin/other-program --tray");
  // An entry belongs to the companion by the program on its Exec line, compared without regard to
  // letter case, and not by its file name. That is why Altivane.desktop survives removal when it
  // points elsewhere, and why Updater.desktop goes. A new entry takes the first free name, again
  // ignoring case: with altivane and ALTIVANE (1) taken, it becomes Altivane (2).
  const std::vector<Case> cases = {
      {"no entries yet", {}, {"Altivane.desktop"}, {}},
      {"the entry exists in another letter case, quoted",
       {{"Altivane", Entry("\"/GAMES/altivane/QuorvexGameUpdater\"")}},
       {"Altivane.desktop"},
       {}},
      {"the product's name points elsewhere",
       {{"Altivane", elsewhere}},
       {"Altivane.desktop", "Altivane (1).desktop"},
       {"Altivane.desktop"}},
      {"names taken in any letter case",
       {{"altivane", elsewhere}, {"ALTIVANE (1)", elsewhere}},
       {"altivane.desktop", "ALTIVANE (1).desktop", "Altivane (2).desktop"},
       {"altivane.desktop", "ALTIVANE (1).desktop"}},
      {"entries that hold no program are skipped",
       {{"Binary", std::string("\xff\xfe\x00\x01", 4)}, {"NoExec", "[Desktop Entry]\nName=x\n"},
        {"Open", Entry("\"/games/Altivane/QuorvexGameUpdater")}},
       {"Binary.desktop", "NoExec.desktop", "Open.desktop", "Altivane.desktop"},
       {"Binary.desktop", "NoExec.desktop", "Open.desktop"}},
      {"every entry of the companion goes",
       {{"Updater", Entry("/games/Altivane/QuorvexGameUpdater")}, {"Altivane (7)", Entry("/games/altivane/quorvexgameupdater")}},
       {"Updater.desktop", "Altivane (7).desktop"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the folder, so the entries seen later come from its own list or
    // from the calls under test.
    fs::remove_all(dir.Path() / "autostart");
    for (const auto& [name, content] : c.before) Put(name, content);
    log.Clear();
    // An add makes one file or leaves an entry that already fits, so a growing number of names
    // tells whether the log line is due. With no entries it goes from 0 to 1 and one line is
    // expected; with the quoted entry it stays at 1 and none is.
    const bool writes = c.afterAdd.size() > c.before.size();
    EXPECT_EQ(TrayCompanion::AddToStartup(companion, Folder()), qx::S_OK);
    EXPECT_EQ(Names(), c.afterAdd);
    EXPECT_EQ(log.Count(0, L"Tray executable has been added to startup"), writes ? 1u : 0u);
    // The line is logged once per call, not once per entry: in the last case two entries go and
    // the count is still 1.
    const bool removes = c.afterRemove.size() < c.afterAdd.size();
    EXPECT_EQ(TrayCompanion::RemoveFromStartup(companion, Folder()), qx::S_OK);
    EXPECT_EQ(Names(), c.afterRemove);
    EXPECT_EQ(log.Count(0, L"Tray executable has been removed from startup"), removes ? 1u : 0u);
  }
}

TEST_F(TrayStartupEntryTest, TheExecLineCarriesAnyPathWhole) {
  // Two layers of escaping meet here. Within the quotes, a dollar sign, backquote, double quote or
  // backslash gets a backslash in front; then each backslash is doubled for the file's string
  // value. So a dollar sign has two backslashes before it, and a single backslash ends up as four.
  // A percent sign is doubled, since a single one would start a field code.
  const std::vector<std::pair<std::wstring, std::string>> cases = {
      {L"/games/Altivane/QuorvexGameUpdater", "Exec=\"/games/Altivane/QuorvexGameUpdater\""},
      {L"/home/a b/$HOME/`x`/\"q\"/100%/back\\slash/QuorvexGameUpdater",
       "Exec=\"/home/a b/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"/100%%/back\\\\\\\\slash/QuorvexGameUpdater\""},
  };
  for (const auto& [path, line] : cases) {
    fs::remove_all(dir.Path() / "autostart");
    ASSERT_EQ(TrayCompanion::AddToStartup(String(path), Folder()), qx::S_OK);
    std::ifstream in(dir.Path() / "autostart" / "Altivane.desktop");
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line breaks on both sides make this a match of the complete line, so text before or
    // after the expected value would fail.
    EXPECT_NE(content.find("\n" + line + "\n"), std::string::npos) << content;
    EXPECT_EQ(ProgramOf("Altivane"), path);
    // Found again as the companion's own entry.
    ASSERT_EQ(TrayCompanion::RemoveFromStartup(String(path), Folder()), qx::S_OK);
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(TrayStartupEntryTest, AFolderThatCannotBeUsedIsReportedAndNothingChanges) {
  // A plain file takes the folder's name, so the folder can be neither listed nor created. Each of
  // the two calls must fail and log the error once, hence the count of 2.
  std::ofstream(dir.Path() / "autostart") << "not a folder";
  EXPECT_TRUE(qx::Failed(TrayCompanion::AddToStartup(companion, Folder())));
  EXPECT_TRUE(qx::Failed(TrayCompanion::RemoveFromStartup(companion, Folder())));
  EXPECT_EQ(log.Count(1, L"Couldn't check startup registry configuration.. Error(0x8007010b)"), 2u)
      << ::testing::PrintToString(log.Entries());
}

TEST(TrayStartupFolderTest, WithoutAHomeInTheEnvironmentThePasswordDatabaseTellsIt) {
  const std::string home = qx::test::PasswordDatabaseHome();
  ASSERT_FALSE(home.empty());
  // Both variables have to be out of the way: when XDG_CONFIG_HOME is set it decides the folder,
  // as TraySettingTest relies on.
  qx::test::ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  qx::test::ScopedVariable homeVariable("HOME", nullptr);
  // Never a folder that every user shares, such as one in /tmp.
  EXPECT_EQ(AutostartFolder::DefaultPath(), qx::platform::FromSystemBytes(home + "/.config/autostart"));
}

// The setting decides, with the process's own configuration folder and companion path.
class TraySettingTest : public qx::test::PreferencesTest {
 protected:
  // Must stay ahead of configEnv, which reads this folder's path while it is built.
  qx::test::TempDir config;
  qx::test::ScopedVariable configEnv{"XDG_CONFIG_HOME", config.Path().c_str()};
};

TEST_F(TraySettingTest, TheEntryFollowsTheAutomaticUpdateSetting) {
  const fs::path entry = config.Path() / "autostart" / "Altivane.desktop";
  const String companion(qx::utils::PathVariables::Instance().GetLauncherTrayFilePath());
  // Switched off before any entry was made: nothing to remove, and no folder is made for it.
  Prefs()->SetAutoUpdateType(qx::utils::AUTO_UPDATE_DISABLED);
  UpdateTrayStartupEntry();
  EXPECT_FALSE(fs::exists(config.Path() / "autostart"));
  // Types 2, 0 and 3 want the entry, and the disabled type removes it. The step from 0 to 3 runs
  // the update while the entry is already there, which must leave it in place.
  const std::vector<std::pair<qx::utils::AUTO_UPDATE_TYPE, bool>> steps = {
      {static_cast<qx::utils::AUTO_UPDATE_TYPE>(2), true},
      {qx::utils::AUTO_UPDATE_DISABLED, false},
      {static_cast<qx::utils::AUTO_UPDATE_TYPE>(0), true},
      {static_cast<qx::utils::AUTO_UPDATE_TYPE>(3), true},
      {qx::utils::AUTO_UPDATE_DISABLED, false},
  };
  for (const auto& [type, present] : steps) {
    Prefs()->SetAutoUpdateType(type);
    UpdateTrayStartupEntry();
    EXPECT_EQ(fs::exists(entry), present) << static_cast<int>(type);
    if (present) {
      std::wstring program;
      EXPECT_EQ(AutostartFolder(config.Wide("autostart")).ReadProgram(L"Altivane", program), 0u);
      EXPECT_EQ(String(program), companion);
    }
  }
}

}  // namespace
