// The normal launcher's side of the open-ports operation: its own program started
// through the elevator, here `env` in place of pkexec and a small script in place of
// the launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxTextHelpers.h"
#include "Firewall/OpenPorts.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class OpenPortsElevatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pvt_elevator = qx::utils::GetElevatorProgram();
    qx::utils::PathVariables::Instance().Init(dir.Wide(), L"launcher");
  }
  void TearDown() override {
    qx::utils::SetElevatorProgram(pvt_elevator);
    qx::utils::PathVariables::Instance().Clear();
  }

  // The stand-in launcher: notes its arguments and folder, then runs the body.
  void WriteLauncher(const std::string& body) const {
    dir.WriteFile("launcher", "#!/bin/sh\necho \"$@\" > args\npwd -P > folder\n" + body);
    fs::permissions(dir.Path() / "launcher", fs::perms::owner_all);
  }

  qx::test::TempDir dir;

 private:
  qx::String pvt_elevator;
};

TEST_F(OpenPortsElevatedTest, TheResultFieldOfTheLastOutputLineDecides) {
  const struct {
    const char* what;
    std::string body;
    bool ok;
    std::int32_t level;
    std::wstring line;
  } cases[] = {
      {"success", "echo 'Add allow rule. Error(0x00000000)'\necho exit_code=0x01000111\n", true, 0,
       L"Openports succeed"},
      {"only the result bits count", "echo exit_code=0xFF000FFF\nexit 3\n", true, 0, L"Openports succeed"},
      {"a failed step", "echo exit_code=0x01193111\nexit 1\n", false, 2,
       qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070002u)},
      {"an earlier word does not count", "echo exit_code=0x01000111\necho done\n", false, 2,
       qx::utils::FormatErrorText(L"Failed to retrieve exit code", 0x8007000Du)},
      {"the elevation refused", "exit 126\n", false, 2,
       qx::utils::FormatErrorText(L"Failed to start process", 0x800704C7u)},
  };
  for (const auto& c : cases) {
    qx::utils::SetElevatorProgram(L"env");
    WriteLauncher(c.body);
    qx::test::LogCapture log;
    EXPECT_EQ(RunOpenPortsElevated(), c.ok) << c.what;
    EXPECT_EQ(log.Entries(), (std::vector<qx::test::LogEntry>{{0, L"Starting openports operation..."}, {c.level, c.line}}))
        << c.what;
    EXPECT_EQ(dir.ReadFile("args"), "-openports\n") << c.what;
    EXPECT_EQ(dir.ReadFile("folder"), fs::canonical(dir.Path()).string() + "\n") << c.what;
  }
}

TEST_F(OpenPortsElevatedTest, AnElevatorThatCannotStartFailsWithoutWaiting) {
  WriteLauncher("echo exit_code=0x01000111\n");
  qx::utils::SetElevatorProgram(dir.Wide("no-elevator"));
  qx::test::LogCapture log;
  EXPECT_FALSE(RunOpenPortsElevated());
  EXPECT_EQ(log.Count(2, L"Failed to start process. Error(0x80070002)"), 1u);
  EXPECT_FALSE(fs::exists(dir.Path() / "args"));
}

}  // namespace
