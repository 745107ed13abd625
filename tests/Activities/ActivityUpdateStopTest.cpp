// Closing the launcher in each step of an update: the stop ends the step at once,
// and the next start takes the game to its next version all the same. A sample
// game and the local update service, in this process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Activities/UpdateTestSupport.h"
#include "Base/qxLog.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/GameTrees.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateServiceProcess;
using qx::test::Differences;
using qx::test::WaitFor;
using namespace std::chrono_literals;

// The game's files, what the launcher keeps beside them left out.
qx::test::FileContents GameFiles(const fs::path& root) {
  static const std::set<std::string> launcher = {"altv_launcher.cfg", "app_type.xml", "Updates", "UpdatesData",
                                                 "registry.reg", "registry.reg.lock", "logs", "altivane"};
  return qx::test::FilesBelow(root, launcher);
}

class UpdateStopTest : public qx::test::UpdateActivityTest {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    // Slow enough that a stop finds the download under way.
    service = new UpdateServiceProcess(Sample() / "repository", {"--fault-prefix", "/patches/", "--rate", "100000"});
    qx::test::ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH,
                                 {"--output", Sample().string(), "--service-url", service->Url(""), "--versions", "2",
                                  "--size", "1500000", "--volume-size", "65536"});
    maker.ReadAll(5min);
    const auto status = maker.Wait(5min);
    made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  static void TearDownTestSuite() {
    delete service;
    delete suiteDir;
  }

  // The game at its first version in the test's folder, with the preferences the
  // sample gives it (HTTP only).
  void InstallFirstVersion() {
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().rfind("registry.reg", 0) != 0) fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(Sample() / "installed")) {
      if (entry.path().filename() == "altv_launcher.cfg") continue;
      fs::copy(entry.path(), dir.Path() / entry.path().filename(), fs::copy_options::recursive);
    }
    dir.WriteFile("altivane", "client");
    fs::create_directories(dir.Path() / "Updates");
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1"}, L"");
    auto prefs = Prefs();
    prefs->SetValue(L"client", L"1.0.0.1");
    prefs->SetValue(L"content", L"1.0.0.1");
    prefs->SetLauncherTransport(TRANSPORT_HTTP);
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/patch_info").c_str()));
  }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  bool Logged(const std::wstring& fragment) const { return log.Count(LOG_INFO, fragment) != 0; }

  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline bool made = false;
};

TEST_F(UpdateStopTest, AStopInEachStepIsPromptAndTheNextStartCompletes) {
  ASSERT_TRUE(made) << "the sample game was not made";
  const std::pair<const char*, const wchar_t*> steps[] = {
      {"download", L"send http request(attempt: 1). file: \"client_"},
      {"unpack", L"Unpacking patches..."},
      {"install", L"Installing patches..."},
  };
  for (const auto& stepAndLine : steps) {
    const char* const step = stepAndLine.first;
    const wchar_t* const line = stepAndLine.second;  // a plain local: lambdas below capture it
    SCOPED_TRACE(step);
    InstallFirstVersion();
    log.Clear();
    ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
    ASSERT_TRUE(runner.Start());
    // clang 14 cannot capture a structured binding in a lambda.
    const auto& awaited = line;
    ASSERT_TRUE(WaitFor([&] { return Logged(awaited); }, 120s)) << qx::platform::ToUtf8(LogText());

    const auto begun = std::chrono::steady_clock::now();
    std::atomic<bool> stopped{false};
    std::thread closer([&] {
      runner.Shutdown();
      stopped = true;
    });
    const bool ended = WaitFor([&] { return stopped.load(); }, 30s);
    closer.join();
    ASSERT_TRUE(ended) << "the stop did not end";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    RecordProperty(std::string("stop_ms_") + step, static_cast<int>(took.count()));
    std::printf("stop in the %s step took %lld ms\n", step, static_cast<long long>(took.count()));

    ASSERT_TRUE(RunToEnd(runner, 180s));
    const auto texts = log.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Update complete"), texts.end()) << qx::platform::ToUtf8(LogText());
    EXPECT_EQ(Differences(GameFiles(dir.Path()), GameFiles(Sample() / "expected" / "1.0.0.2")), std::vector<std::string>{});
    EXPECT_EQ(Prefs()->GetValue(L"client"), L"1.0.0.2");
  }
}

}  // namespace
