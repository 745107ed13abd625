// The open-ports mode of the real program, and a normal launcher starting it as the
// player, against a rule store of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxTextHelpers.h"
#include "Firewall/FirewallStore.h"
#include "Firewall/OpenPorts.h"
#include "Platform/FileSystem.h"
#include "Support/ChildProcess.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/ScopedVariable.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLauncherProgram = "altv_launcher";

// Fixture whose tests run a real copy of the launcher inside a fresh temporary folder. gtest
// builds a new fixture for each test, so no rule store, configuration or runtime folder carries
// over from one test to the next.
class OpenPortsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root.Path() / "game");
    fs::copy_file(QX_LAUNCHER_PATH, root.Path() / "game" / kLauncherProgram);
    fs::create_directories(root.Path() / "config");
    fs::create_directories(root.Path() / "runtime");
    // The XDG rules want the runtime folder open to its owner alone; replace drops group and other
    // bits that the umask let through.
    fs::permissions(root.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Resolved because this path is later compared as text with the program's output; a symlink in
    // the temporary path would give the same folder two spellings.
    game = fs::canonical(root.Path() / "game");
  }
  // A failed ASSERT leaves the test body early and skips its own MakeWritable, so the store is
  // unlocked here too, before root is destroyed.
  void TearDown() override { qx::platform::MakeWritable(Store()); }

  std::wstring Store() const { return root.Wide("firewall.rules"); }

  // Runs "-openports" to its end (bounded): the exit status and the output lines.
  std::pair<int, std::vector<std::string>> RunOpenPorts() const {
    qx::test::ChildProcess child((game / kLauncherProgram).string(), {"-openports"},
                                 {{"XDG_CONFIG_HOME", (root.Path() / "config").string()},
                                  {"XDG_RUNTIME_DIR", (root.Path() / "runtime").string()},
                                  {"QX_FIREWALL_FILE", root.Path().string() + "/firewall.rules"},
                                  {"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""}});
    // The output is drained before the wait, since a child that fills its pipe blocks until
    // someone reads. Each call has its own 20 second limit.
    const std::string output = child.ReadAll(20s);
    const std::optional<int> raw = child.Wait(20s);
    std::vector<std::string> lines;
    // Splits at newlines: "a\n\nb\n" gives "a", "" and "b", with no empty entry for the final
    // newline. A last line without one is kept, because substr clamps the oversized length that
    // npos produces.
    for (std::size_t at = 0; at < output.size();) {
      const std::size_t end = output.find('\n', at);
      lines.push_back(output.substr(at, end - at));
      at = end == std::string::npos ? output.size() : end + 1;
    }
    // A timeout or death by signal becomes -1, which no real exit status (0 to 255) can equal.
    return {raw && WIFEXITED(*raw) ? WEXITSTATUS(*raw) : -1, lines};
  }

  // Reads the file afresh, so the count is what reached the disk. A failed load is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::size_t StoredRules(const std::wstring& path) const {
    qx::impl::FirewallStore store(path);
    EXPECT_EQ(store.Load(), qx::S_OK);
    return store.Rules().size();
  }

  qx::test::TempDir root;
  fs::path game;
  qx::test::ScopedPathVariables savedPaths;
};

TEST_F(OpenPortsProgramTest, PrintsEachStepAndEndsWithItsResult) {
  const struct {
    const char* what;
    bool readOnly;
    std::uint32_t code;
    const char* word;
    int status;
    std::size_t rules;
  } cases[] = {
      {"a store it may change", false, 0, "exit_code=0x01000111", 0, 4},
      {"a read-only store", true, 0x80070005u, "exit_code=0x0112D111", 1, 0},
  };
  for (const auto& c : cases) {
    fs::remove(root.Path() / "firewall.rules");
    if (c.readOnly) {
      // A header alone is a valid store with no rules, so it still loads afterwards and a count of
      // 0 shows that nothing was added.
      root.WriteFile("firewall.rules", "qx-firewall-rules 1\n");
      ASSERT_TRUE(qx::platform::SetReadOnly(Store()));
    }
    const auto [status, lines] = RunOpenPorts();
    EXPECT_EQ(status, c.status) << c.what;
    // Must stop the test when it fails: with fewer than two lines, the size() - 2 index below
    // would wrap around.
    ASSERT_GE(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines.front(), "Disable block rules: name=\"Altivane_Launcher in\"; path=\"" + (game / kLauncherProgram).string() +
                                 "\"")
        << c.what;
    EXPECT_EQ(lines[lines.size() - 2], qx::utils::FormatErrorText(L"Add allow rule", c.code).ToUtf8()) << c.what;
    EXPECT_EQ(lines.back(), c.word) << c.what;
    // A good run reports no error; the read-only store's one is its first change.
    std::size_t errors = 0;
    // rfind with position 0 matches at the start of the line only, so the phrase further along a
    // line is not counted.
    for (const std::string& line : lines) errors += line.rfind("Firewall internal error: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, c.code == 0 ? 0u : 1u) << c.what;
    EXPECT_EQ(StoredRules(Store()), c.rules) << c.what;
    qx::platform::MakeWritable(Store());
  }
}

TEST_F(OpenPortsProgramTest, TheNormalLauncherStartsItAsThePlayerAndReadsItsWord) {
  qx::utils::PathVariables::Instance().Init(game.wstring(), qx::String(kLauncherProgram));
  // The rules go to the player's own configuration folder.
  const qx::test::ScopedVariable named("QX_FIREWALL_FILE", nullptr);
  // Set in the test's own process, because RunOpenPortsElevated is called here directly rather
  // than through RunOpenPorts and its environment list.
  const qx::test::ScopedVariable config("XDG_CONFIG_HOME", (root.Path() / "config").c_str());
  const fs::path store = root.Path() / "config" / "QuorvexNet" / "firewall.rules";

  qx::test::LogCapture log;
  EXPECT_TRUE(RunOpenPortsElevated());
  EXPECT_EQ(log.Count(0, L"Openports succeed"), 1u);
  EXPECT_EQ(StoredRules(store.wstring()), 4u);
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  // The owner shows which user the started copy ran as: the same one as this test.
  EXPECT_EQ(st.st_uid, ::geteuid());

  ASSERT_TRUE(qx::platform::SetReadOnly(store.wstring()));
  // Counts are exact, so entries from the previous run must go first.
  log.Clear();
  EXPECT_FALSE(RunOpenPortsElevated());
  // Its own rules are there now: the first to go is the first that cannot.
  EXPECT_EQ(log.Count(2, qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070005u)), 1u);
  EXPECT_EQ(StoredRules(store.wstring()), 4u);
  qx::platform::MakeWritable(store.wstring());

  // A damaged store: the copy's own lines in the log say what is wrong and where.
  std::ofstream(store) << "qx-firewall-rules 1\nnot a rule\n";
  // The temporary stream above closes at the end of its statement, so the damaged text is on disk
  // before the next run.
  log.Clear();
  EXPECT_FALSE(RunOpenPortsElevated());
  EXPECT_EQ(log.Count(0, L"Openports output: Firewall internal error: The firewall rule store " + store.wstring() +
                             L" is damaged: line 2 is neither an authorized program nor a rule"),
            1u);
  EXPECT_EQ(log.Count(0, L"Openports output: Firewall binding failed. Error(0x8007000d): The data is invalid."), 1u);
  // The launcher's own result is the general 0x80004005; the precise 0x8007000d appears in the
  // relayed output checked above.
  EXPECT_EQ(log.Count(2, L"Openports operation failed. Error(0x80004005): Unspecified error"), 1u);
}

}  // namespace
