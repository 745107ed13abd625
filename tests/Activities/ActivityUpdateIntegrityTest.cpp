// The update run checks a part whose check was asked for: against a sample game and
// the local update service, a damaged file of the part is fetched again and the
// request cleared, and a check that cannot get its list ends the run with its error,
// or, for a part not yet at its newest version, waits for that version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Run/PageState.h"
#include "Activities/UpdateTestSupport.h"
#include "Base/qxLog.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/QuietSeams.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateServiceProcess;
using namespace std::chrono_literals;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the check posts to the window by itself.
struct RecordedPosts : qx::test::QuietSeams {
  void SetStatusMsg(const wchar_t*, STATUS_TYPE, SUPPORT_LINK) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    calls.push_back(L"critical|" + std::wstring(title) + L"|" + text);
  }
  void SetDynCont(const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  void FailedState(const wchar_t* text) override {
    std::lock_guard guard(lock);
    calls.push_back(L"failed|" + std::wstring(text));
  }
  std::vector<std::wstring> Calls() {
    std::lock_guard guard(lock);
    return calls;
  }

  std::mutex lock;
  std::vector<std::wstring> calls;
};

class UpdateIntegrityTest : public qx::test::UpdateActivityTest {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Sample() / "repository");
    service = new UpdateServiceProcess(Sample() / "repository");
    qx::test::ChildProcess maker(QX_MAKE_SAMPLE_GAME_PATH,
                                 {"--output", Sample().string(), "--service-url", service->Url(""), "--versions", "3",
                                  "--size", "1000000", "--volume-size", "65536"});
    maker.ReadAll(5min);
    const auto status = maker.Wait(5min);
    made = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  static void TearDownTestSuite() {
    delete service;
    delete suiteDir;
  }

  // The game as the sample's version has it in the test's folder; the content at
  // that version, the client at the given one.
  void Install(const std::string& version, const String& clientVersion) {
    for (const auto& entry : fs::directory_iterator(Sample() / "expected" / version))
      fs::copy(entry.path(), dir.Path() / entry.path().filename(), fs::copy_options::recursive);
    fs::create_directories(dir.Path() / "Updates");
    auto prefs = Prefs();
    prefs->SetValue(L"client", clientVersion);
    prefs->SetValue(L"content", String(version.c_str()));
    prefs->SetLauncherTransport(TRANSPORT_HTTP);
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/patch_info").c_str()));
  }
  // The game at its newest version, with the client's check asked for.
  void InstallNewest() {
    Install(kNewest, String(kNewest));
    Prefs()->GetOptions().AddTarget(L"integrity_client");
  }

  // Takes the client's check list of a version off the service while it lives.
  class HiddenCheckList {
   public:
    explicit HiddenCheckList(const std::string& version)
        : pvt_list(Sample() / "repository" / "originals" / ("altv_" + version + "_client.filelist.txt")),
          pvt_hidden(Sample() / ("hidden_" + version + ".filelist.txt")) {
      fs::rename(pvt_list, pvt_hidden);
    }
    ~HiddenCheckList() { fs::rename(pvt_hidden, pvt_list); }
    HiddenCheckList(const HiddenCheckList&) = delete;
    HiddenCheckList& operator=(const HiddenCheckList&) = delete;

   private:
    fs::path pvt_list;
    fs::path pvt_hidden;
  };

  // The smallest file of the client's check list at the newest version.
  static std::string SmallestClientFile() {
    const std::string list = "altv_" + std::string(kNewest) + "_client.filelist.txt";
    std::istringstream lines(ReadBytes(Sample() / "repository" / "originals" / list));
    std::string smallest;
    std::uint32_t size = std::numeric_limits<std::uint32_t>::max();
    for (std::string line; std::getline(lines, line);) {
      const auto read = ReadCheckListLine(line);
      if (read && read->size < size) {
        size = read->size;
        smallest = read->path;
      }
    }
    return smallest;
  }

  static fs::path Sample() { return suiteDir->Path() / "sample"; }
  static fs::path Newest() { return Sample() / "expected" / kNewest; }
  bool HasOption(const wchar_t* word) { return Prefs()->GetOptions().HasTarget(word); }
  bool Logged(const std::wstring& line) const {
    const auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  }

  RecordedPosts posts;
  static constexpr const char* kNewest = "1.0.0.3";
  static inline qx::test::TempDir* suiteDir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline bool made = false;
};

TEST_F(UpdateIntegrityTest, ADamagedFileOfAPartMarkedForTheCheckIsRepairedAndTheRequestCleared) {
  ASSERT_TRUE(made) << "the sample game was not made";
  InstallNewest();
  const std::string damaged = SmallestClientFile();
  ASSERT_FALSE(damaged.empty());
  fs::resize_file(dir.Path() / damaged, fs::file_size(dir.Path() / damaged) / 2);

  ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
  ASSERT_TRUE(RunToEnd(runner));

  const std::string text = qx::platform::ToUtf8(LogText());
  EXPECT_TRUE(Logged(L"Part \"client\" needs integrity. Switching to integrity state...")) << text;
  EXPECT_TRUE(Logged(L"Start integrity for target: \"client\"..."));
  EXPECT_TRUE(Logged(L"Integrity check complete for target client"));
  EXPECT_TRUE(Logged(L"Update complete")) << text;
  EXPECT_EQ(ReadBytes(dir.Path() / damaged), ReadBytes(Newest() / damaged)) << damaged;
  EXPECT_FALSE(HasOption(L"integrity_client"));
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
  EXPECT_EQ(Prefs()->GetValue(L"client"), String(kNewest));
  EXPECT_TRUE(posts.Calls().empty());
  EXPECT_TRUE(shell.CallsOf(L"critical").empty());
}

// The service has no check list for the client's version: the check of a part that
// is up to date fails, and with it the run.
TEST_F(UpdateIntegrityTest, ACheckWithoutItsListEndsTheRunWithTheChecksError) {
  ASSERT_TRUE(made) << "the sample game was not made";
  InstallNewest();
  const HiddenCheckList hidden(kNewest);

  ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
  ASSERT_TRUE(RunToEnd(runner));

  const std::string text = qx::platform::ToUtf8(LogText());
  EXPECT_TRUE(Logged(L"Start integrity for target: \"client\"...")) << text;
  // The run's page shows the check's failure.
  std::vector<std::wstring> shown = shell.Calls();
  std::erase_if(shown, [](const std::wstring& call) { return call.rfind(L"failed|", 0) != 0 && call.rfind(L"critical|", 0) != 0; });
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"failed|" + Text(L"INTEGRITY_STATE_CANCELED"),
                                              L"critical|" + Text(L"INTEGRITY_TARGET_CLIENT") + L"|" +
                                                  Text(L"INTEGRITY_ERROR_INFO") + L"|0"}));
  EXPECT_TRUE(posts.Calls().empty());
  EXPECT_FALSE(Logged(L"Update complete")) << text;
  // The check is started again by the next run.
  EXPECT_TRUE(HasOption(L"integrity_client_started"));
  EXPECT_FALSE(HasOption(L"integrity_client"));
}

// The client, two versions behind, was being checked when the last run ended, and
// the service has no check list for its version: the check is put off, not started
// again while the client keeps that version, and runs once the client's update has
// moved it on.
TEST_F(UpdateIntegrityTest, ACheckWithoutItsListForAPartNotYetNewestWaitsForTheNewestVersion) {
  ASSERT_TRUE(made) << "the sample game was not made";
  Install("1.0.0.1", L"1.0.0.1");
  Prefs()->GetOptions().AddTarget(L"integrity_client_started");
  const HiddenCheckList hidden("1.0.0.1");

  ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
  ASSERT_TRUE(RunToEnd(runner));

  const std::string text = qx::platform::ToUtf8(LogText());
  EXPECT_EQ(log.Count(LOG_INFO, L"Start integrity for target: \"client\"..."), 2u) << text;
  EXPECT_EQ(log.Count(LOG_INFO, L"Part \"client\" is not latest version. Update process resumed..."), 1u) << text;
  EXPECT_TRUE(Logged(L"Integrity check complete for target client")) << text;
  EXPECT_TRUE(Logged(L"Update complete")) << text;
  EXPECT_EQ(Prefs()->GetValue(L"client"), String(kNewest));
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
  EXPECT_TRUE(posts.Calls().empty());
  EXPECT_TRUE(shell.CallsOf(L"critical").empty());
}

}  // namespace
