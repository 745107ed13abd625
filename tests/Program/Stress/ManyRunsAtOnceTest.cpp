// Many runs of the real program at once, without a display, against the local update
// service and a sample game: check-updates runs (beside a start of the launcher in
// their session, without a service address so that they fail at once, against a
// service that does not answer), open-ports runs and background runs. Every run must
// end by itself within its bound, with its answer. Its own program, labelled stress.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using qx::test::ChildProcess;
using qx::test::ReadBytes;
using qx::test::UpdateServiceProcess;
using qx::test::WriteBytes;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

enum class Service { Answering, Silent, None };

struct RunKind {
  const char* what;
  std::vector<std::string> arguments;
  Service service;
  bool startBeside;          // a background start of the launcher follows in the same session and folder
  std::set<int> statuses;    // the exit statuses that answer it
  std::chrono::seconds bound;  // from its start
  int count;
};

struct Started {
  const RunKind* kind;
  fs::path folder;
  Clock::time_point start;
  std::chrono::milliseconds bound;
  std::unique_ptr<ChildProcess> process;
};

class ManyRunsAtOnceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    answering = new UpdateServiceProcess(Sample() / "repository");
    silent = new UpdateServiceProcess(Sample() / "repository", {"--stall"});
    ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH,
                       {"--output", Sample().string(), "--service-url", answering->Url(""), "--versions", "2",
                        "--size", "200000", "--volume-size", "65536"});
    maker.ReadAll(5min);
    const std::optional<int> status = maker.Wait(5min);
    made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    // One copy of the programs; each game folder links to it.
    fs::create_directories(Programs());
    fs::copy_file(QX_LAUNCHER_PATH, Programs() / "altv_launcher");
    for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"}) {
      fs::copy_file(fs::path(PNXDIFF_MODULE_DIR) / library, Programs() / library);
    }
  }
  static void TearDownTestSuite() {
    delete silent;
    delete answering;
    delete suiteDir;
  }

  void SetUp() override { ASSERT_TRUE(made) << "the sample game was not made"; }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  static fs::path Programs() { return suiteDir->Path() / "programs"; }

  // A game folder of its own at the first version, asking the service given.
  fs::path MakeGame(const std::string& name, Service service) const {
    const fs::path game = root.Path() / name;
    fs::copy(Sample() / "installed", game, fs::copy_options::recursive);
    for (const auto& program : fs::directory_iterator(Programs())) {
      fs::create_hard_link(program.path(), game / program.path().filename());
    }
    std::string cfg = ReadBytes(game / "altv_launcher.cfg");
    if (service == Service::Silent) Replace(cfg, answering->Url(""), silent->Url(""));
    if (service == Service::None) {
      const std::size_t from = cfg.find("<patch_info_urls>");
      const std::size_t to = cfg.find("</patch_info_urls>");
      if (from != std::string::npos && to != std::string::npos) {
        cfg.erase(from, to + std::string("</patch_info_urls>").size() - from);
      }
    }
    // A background run ends a moment after its update.
    Replace(cfg, "</info>", "\t<auto_close_period_bg>1</auto_close_period_bg>\n</info>");
    WriteBytes(game / "altv_launcher.cfg", cfg);
    return game;
  }

  // Its standard error goes to a file in its folder; a runtime folder of its own is a session of its own.
  Started Start(const RunKind& kind, const fs::path& game, const std::vector<std::string>& arguments,
                const std::string& session) const {
    const fs::path runtime = root.Path() / ("runtime-" + session);
    const fs::path config = root.Path() / ("config-" + session);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(config);
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>>\"$(dirname \"$0\")/stderr.txt\"",
                                      (game / "altv_launcher").string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    Started started{&kind, game, Clock::now(), kind.bound, nullptr};
    started.process = std::make_unique<ChildProcess>("/bin/sh", shell,
                                                     std::map<std::string, std::string>{
                                                         {"XDG_CONFIG_HOME", config.string()},
                                                         {"XDG_RUNTIME_DIR", runtime.string()},
                                                         {"DISPLAY", ""},
                                                         {"WAYLAND_DISPLAY", ""},
                                                         {"QX_LOCAL_WEB_SEEDS", "1"},
                                                         {"QX_SHORT_WAITS", "1"}});
    return started;
  }

  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* answering = nullptr;
  static inline UpdateServiceProcess* silent = nullptr;
  static inline bool made = false;
  qx::test::TempDir root;
};

TEST_F(ManyRunsAtOnceTest, EveryRunEndsByItselfWithItsAnswer) {
  // The launcher started beside a check signals the check's end; the check answers
  // 3 when that stopped it, else its own answer (the first version has updates).
  static const RunKind kStartBeside{"a background start beside a check", {"-background"}, Service::Answering,
                                    false, {0}, 120s, 0};
  static const RunKind kKinds[] = {
      {"a check beside a start", {"-check_updates"}, Service::Answering, true, {1, 3}, 60s, 6},
      {"a check without a service address", {"-check_updates"}, Service::None, false, {2}, 30s, 8},
      // Its answer's deadline (20 s) passes first.
      {"a check of a service that does not answer", {"-check_updates"}, Service::Silent, false, {2}, 60s, 3},
      {"an open-ports run", {"-openports"}, Service::Answering, false, {0, 1}, 30s, 6},
      {"a background run", {"-background"}, Service::Answering, false, {0}, 120s, 4},
  };

  std::vector<Started> runs;
  int index = 0;
  for (const RunKind& kind : kKinds) {
    for (int i = 0; i < kind.count; ++i, ++index) {
      const std::string name = "run" + std::to_string(index);
      const fs::path game = MakeGame(name, kind.service);
      runs.push_back(Start(kind, game, kind.arguments, name));
      if (kind.startBeside) runs.push_back(Start(kStartBeside, game, kStartBeside.arguments, name));
    }
  }

  for (Started& run : runs) {
    SCOPED_TRACE(std::string(run.kind->what) + " in " + run.folder.filename().string());
    const auto left = [&] {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(run.start + run.bound - Clock::now());
      return std::max(rest, 0ms);
    };
    // The wait stretches what is left of its bound, as every deadline of a broken run.
    const std::optional<int> status = run.process->Wait(left());
    if (!status) {
      run.process->Kill(SIGKILL);
      run.process->Wait();
      ADD_FAILURE() << "did not end within " << run.bound.count() << " ms; its standard error:\n"
                    << ReadBytes(run.folder / "stderr.txt");
      continue;
    }
    // Its output closed as it exited.
    const std::string output = run.process->ReadAll(5s);
    if (!WIFEXITED(*status)) {
      ADD_FAILURE() << "ended by signal " << WTERMSIG(*status);
      continue;
    }
    EXPECT_TRUE(run.kind->statuses.count(WEXITSTATUS(*status))) << "status " << WEXITSTATUS(*status);
    std::string trimmed = output;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const std::size_t lineStart = trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1;
    EXPECT_EQ(trimmed.compare(lineStart, 12, "exit_code=0x"), 0) << trimmed;
  }
}

}  // namespace
