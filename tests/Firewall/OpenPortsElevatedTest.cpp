// The normal launcher's side of the open-ports operation: its own program started as
// the player, here a small script in place of the launcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Base/qxTextHelpers.h"
#include "Firewall/OpenPorts.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class OpenPortsElevatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::utils::PathVariables::Instance().Init(dir.Wide("game"), L"launcher");
    fs::create_directories(dir.Path() / "game");
  }

  // The stand-in launcher in the game folder, which the player may write: notes its
  // arguments, folder, user and parent, then runs the body.
  void WriteLauncher(const std::string& body) const {
    dir.WriteFile("game/launcher",
                  "#!/bin/sh\necho \"$@\" > args\npwd -P > folder\nid -u > user\necho $PPID > parent\n" + body);
    fs::permissions(dir.Path() / "game" / "launcher", fs::perms::owner_all);
  }

  qx::test::TempDir dir;

 private:
  qx::test::ScopedPathVariables pvt_paths;
};

TEST_F(OpenPortsElevatedTest, TheCopyRunsAsThePlayerAndTheResultFieldOfItsLastLineDecides) {
  const struct {
    const char* what;
    std::string body;
    bool ok;
    std::int32_t level;
    std::wstring line;
    std::vector<std::wstring> output = {};  // the copy's lines the log keeps
    std::wstring why = {};                  // the line after, when the copy's word is missing
  } cases[] = {
      {"success", "echo 'Add allow rule. Error(0x00000000)'\necho exit_code=0x01000111\n", true, 0,
       L"Openports succeed"},
      {"only the result bits count", "echo exit_code=0xFF000FFF\nexit 3\n", true, 0, L"Openports succeed"},
      {"a failed step", "echo exit_code=0x01193111\nexit 1\n", false, 2,
       qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070002u)},
      // The word holds only a class of error: what the copy said of it is kept.
      {"a failed step that says why", "echo 'Remove allow rules: x'\necho 'It failed: here'\necho exit_code=0x01193111\n",
       false, 2, qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070002u),
       {L"Openports output: Remove allow rules: x", L"Openports output: It failed: here"}},
      {"an earlier word does not count", "echo exit_code=0x01000111\necho done\n", false, 2,
       qx::utils::FormatErrorText(L"Failed to retrieve exit code", 0x8007000Du), {}, L"ended (status 0)"},
      {"no word at all", "exit 126\n", false, 2,
       qx::utils::FormatErrorText(L"Failed to retrieve exit code", 0x8007000Du), {}, L"ended (status 126)"},
  };
  for (const auto& c : cases) {
    WriteLauncher(c.body);
    qx::test::LogCapture log;
    EXPECT_EQ(RunOpenPortsElevated(), c.ok) << c.what;
    std::vector<qx::test::LogEntry> expected = {{0, L"Starting openports operation..."}};
    for (const std::wstring& line : c.output) expected.push_back({0, line});
    expected.push_back({c.level, c.line});
    if (!c.why.empty()) {
      expected.push_back({2, L"The open-ports copy of the launcher " + dir.Wide("game/launcher") + L" " + c.why +
                                 L" without its exit-code word"});
    }
    EXPECT_EQ(log.Entries(), expected) << c.what;
    EXPECT_EQ(dir.ReadFile("game/args"), "-openports\n") << c.what;
    EXPECT_EQ(dir.ReadFile("game/folder"), fs::canonical(dir.Path() / "game").string() + "\n") << c.what;
    // Whatever the game folder holds (the program, or a library it loads from beside
    // itself) runs with the player's rights and no more: the launcher started it
    // itself, as its own user, and no elevator stood in between.
    EXPECT_EQ(dir.ReadFile("game/user"), std::to_string(::geteuid()) + "\n") << c.what;
    EXPECT_EQ(dir.ReadFile("game/parent"), std::to_string(::getpid()) + "\n") << c.what;
  }
}

TEST_F(OpenPortsElevatedTest, AProgramThatCannotStartFailsWithoutWaiting) {
  const struct {
    const char* what;
    bool present;
    std::wstring line;
  } cases[] = {
      {"missing", false, L"Failed to start process. Error(0x80070002)"},
      {"not executable", true, L"Failed to start process. Error(0x80070005)"},
  };
  for (const auto& c : cases) {
    fs::remove(dir.Path() / "game" / "launcher");
    if (c.present) dir.WriteFile("game/launcher", "#!/bin/sh\necho exit_code=0x01000111\n");
    qx::test::LogCapture log;
    EXPECT_FALSE(RunOpenPortsElevated()) << c.what;
    EXPECT_EQ(log.Count(2, c.line), 1u) << c.what << ::testing::PrintToString(log.Entries());
    // The error text names no program: the line after it does.
    const std::wstring named = L"Cannot start the open-ports copy of the launcher " + dir.Wide("game/launcher");
    EXPECT_EQ(log.Count(2, named + L": "), 1u) << c.what;
  }
}

}  // namespace
