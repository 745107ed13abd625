// The update query against the local update service: failover across the service
// addresses, update.xml kept and reused, volumes already on disk registered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "Actions/Cleanup/ProtectedFiles.h"
#include "Actions/Fetch/VolumeProgress.h"
#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/PageState.h"
#include "Base/qxLog.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxContentTexts.h"
#include "Http/qxHttpRequestFileHelper.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Support/PresentedRun.h"
#include "Support/QuietSeams.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::PatchInfo;
using qx::String;

// What a query leaves its run: the answer and its volumes' progress.
struct Taken {
  explicit Taken(const ActionGetUpdateInfo& action)
      : answer(action.Answer().patchInfo), volumes(action.Answer().volumes) {}
  const std::shared_ptr<const PatchInfo>& answer;
  const VolumeProgress& volumes;
  const PatchInfo* operator->() const { return answer.get(); }
};

namespace fs = std::filesystem;

struct RecordedPosts : qx::test::QuietSeams {
  struct Status {
    String text;
    std::uint32_t type;
  };
  void SetStatusMsg(const wchar_t* text, STATUS_TYPE type, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    statuses.push_back({text, type});
  }
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    critical.push_back(String(title) + L"|" + text);
  }
  void SetDynCont(const wchar_t* url) override {
    std::lock_guard guard(lock);
    dynamicContent.push_back(url);
  }
  void RestartRetryTimer() override { ++retryTimers; }
  void ModifyShutdownTimer(std::uint32_t) override {}

  std::mutex lock;
  std::vector<Status> statuses;
  std::vector<String> critical;
  std::vector<String> dynamicContent;
  std::atomic<int> retryTimers{0};
};

// A 1.0 -> 1.1 answer for "client": one package "données" of two volumes.
const std::string kAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
    "<dynamic_content>http://127.0.0.1/d\xC3\xA9j\xC3\xA0</dynamic_content>"
    "<version_from>1.0</version_from><version_to>1.1</version_to><content>"
    "<item patchid=\"p\"><name>donn\xC3\xA9""es.qxpkg.001</name><size>100</size><http>http://127.0.0.1/v1</http></item>"
    "<item patchid=\"p\"><name>donn\xC3\xA9""es.qxpkg.002</name><size>50</size><http>http://127.0.0.1/v2</http></item>"
    "</content></patch>";

class UpdateQueryTest : public qx::test::OwnPreferencesTest {
 protected:
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content
    Prefs()->SetValue(L"client", L"1.0");
    Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
    // Every look at the clock moves it on, so the failure delay passes without waiting.
    qx::platform::SetTickSourceForTesting([this] { return pvt_ticks += 50; });
    fs::create_directories(dir.Path() / "Updates");
  }
  void TearDown() override {
    qx::platform::SetTickSourceForTesting({});
    OwnPreferencesTest::TearDown();
  }

  // The context the run's owner makes from the test's preferences.
  UpdateContext OwnersContext() { return UpdateContext::FromPreferences(preferences.Ref(), Paths()); }

  void SetBases(const std::vector<std::string>& bases) {
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    for (const std::string& base : bases) prefs->GetPatchInfoUrls().push_back(String(base.c_str()));
  }

  // Runs the action as its activity does, one step per tick, until it has finished;
  // a failure it ends with is reported as its step does.
  void RunToEnd(ActionGetUpdateInfo& action) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!action.IsFinished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the query did not finish";
      action.Run();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a tick, as the activity's loop has
    }
    if (action.IsFailed()) presented.Fail(action.Failure());
  }

  fs::path ClientFolder() const { return dir.Path() / "UpdatesData" / "client"; }
  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  qx::test::TempDir serviceRoot;
  RecordedPosts posts;
  qx::test::PresentedRun presented{posts};

 private:
  std::atomic<std::uint64_t> pvt_ticks{1000000};
};

TEST_F(UpdateQueryTest, A503BaseFailsOverToTheNextAndTheAnswerIsStoredAsUtf8) {
  serviceRoot.WriteFile("up/update", kAnswer);
  fs::create_directories(serviceRoot.Path() / "down");
  serviceRoot.WriteFile("down/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path(), {"--fault-prefix", "/down/", "--fail-status", "503"});
  SetBases({service.Url("/down/update"), service.Url("/up/update")});

  ActionGetUpdateInfo action(UpdateAnswer{}, true, presented.Context(OwnersContext()));
  RunToEnd(action);
  const Taken info(action);

  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(log.Count(LOG_WARNING, L"http request failed."), 1u);
  EXPECT_EQ(info->target, L"client");
  ASSERT_EQ(info->archives.size(), 1u);
  EXPECT_EQ(info->archives.front()->GetName(), String("donn\xC3\xA9""es.qxpkg"));
  EXPECT_TRUE(action.IsDynamicContentPosted());
  EXPECT_EQ(posts.dynamicContent, std::vector<String>{String("http://127.0.0.1/d\xC3\xA9j\xC3\xA0")});
  EXPECT_EQ(ReadBytes(ClientFolder() / "update.xml"), kAnswer);
}

TEST_F(UpdateQueryTest, EveryBaseAnswering503EndsInTheRetryState) {
  serviceRoot.WriteFile("a/update", kAnswer);
  serviceRoot.WriteFile("b/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path(), {"--fail-status", "503"});
  SetBases({service.Url("/a/update"), service.Url("/b/update")});

  ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
  RunToEnd(action);
  const Taken info(action);

  EXPECT_TRUE(action.IsFailed());
  ASSERT_FALSE(posts.statuses.empty());
  EXPECT_EQ(posts.statuses.back().text, ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE"));
  EXPECT_EQ(posts.statuses.back().type, 3u);
  // The run asks again when its retry timer ends.
  EXPECT_EQ(action.Failure().category, UpdateErrorCategory::QueryRetry);
  EXPECT_TRUE(posts.critical.empty());
  EXPECT_FALSE(fs::exists(ClientFolder() / "update.xml"));
}

// The packages still to fetch (150 bytes) must fit on the disk of the patch folder.
TEST_F(UpdateQueryTest, AnUpdateThatDoesNotFitOnTheDiskFails) {
  serviceRoot.WriteFile("up/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  SetBases({service.Url("/up/update")});
  struct Case {
    std::uint64_t available;
    bool refused;
  };
  for (const Case& c : {Case{149, true}, Case{150, false}}) {
    SCOPED_TRACE(c.available);
    qx::platform::SetAvailableBytesForTesting(c.available);
    posts.critical.clear();
    ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
    RunToEnd(action);
    const Taken info(action);
    qx::platform::SetAvailableBytesForTesting(std::nullopt);

    EXPECT_EQ(action.IsFailed(), c.refused);
    ASSERT_EQ(posts.critical.size(), c.refused ? 1u : 0u);
    if (!c.refused) continue;
    // The whole amount, not the shortfall.
    const std::wstring tail = L"<BR>0.15 KB required.";
    const String& text = posts.critical.front();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(posts.statuses.back().text, ActionText(L"UPDATE_STATE_CANCELED"));
  }
}

TEST_F(UpdateQueryTest, AStoredAnswerThatStillFitsIsReused) {
  // The stored answer: every package unpacked already. The service now says something else.
  WriteBytes(ClientFolder() / "update.xml", kAnswer);
  WriteBytes(ClientFolder() / "donn\xC3\xA9""es.qxpkg" / ".unpack", "");
  serviceRoot.WriteFile("up/update",
                        "<patch><target>client</target><dynamic_content>http://127.0.0.1/other</dynamic_content></patch>");
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  SetBases({service.Url("/up/update")});

  ActionGetUpdateInfo action(UpdateAnswer{}, true, presented.Context(OwnersContext()));
  RunToEnd(action);
  const Taken info(action);

  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(info->version_from, L"1.0");
  ASSERT_EQ(info->archives.size(), 1u);
  const auto& archive = *info->archives.front();
  EXPECT_EQ(archive.GetName(), String("donn\xC3\xA9""es.qxpkg"));  // read back as UTF-8
  EXPECT_TRUE(info.volumes.IsUnpacked(archive));
  EXPECT_FALSE(info.volumes.AnyAwaited(*info.answer));
  // The service was asked only for its dynamic content.
  EXPECT_EQ(posts.dynamicContent, std::vector<String>{L"http://127.0.0.1/other"});
  EXPECT_EQ(ReadBytes(ClientFolder() / "update.xml"), kAnswer);
}

TEST_F(UpdateQueryTest, AHalfPresentVolumeIsRegisteredAndResumed) {
  std::string volume;
  for (int i = 0; i < 100; ++i) volume += static_cast<char>('a' + i % 26);
  serviceRoot.WriteFile("files/big map.qxpkg.001", volume);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  // The volume's address holds its name as it is, blank included.
  serviceRoot.WriteFile(
      "up/update",
      "<patch><target>client</target><version_from>1.0</version_from><version_to>1.1</version_to><content>"
      "<item patchid=\"p\"><name>big map.qxpkg.001</name><size>100</size><http>" +
          service.Url("/files/big map.qxpkg.001") +
          "</http></item>"
          "<item patchid=\"p\"><name>big map.qxpkg.002</name><size>50</size><http>http://127.0.0.1/2</http></item>"
          "<item patchid=\"p\"><name>big map.qxpkg.003</name><size>10</size><http>http://127.0.0.1/3</http></item>"
          "</content></patch>");
  SetBases({service.Url("/up/update")});
  const fs::path patch = dir.Path() / "Updates";
  WriteBytes(patch / "big map.qxpkg.001", volume.substr(0, 99));
  WriteBytes(patch / "big map.qxpkg.002", std::string(50, 'x'));
  WriteBytes(patch / "big map.qxpkg.003", std::string(11, 'x'));

  ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
  RunToEnd(action);
  const Taken info(action);

  ASSERT_FALSE(action.IsFailed());
  ASSERT_EQ(info->archives.size(), 1u);
  const auto& volumes = info->archives.front()->GetVolumes();
  ASSERT_EQ(volumes.size(), 3u);
  const FetchState expected[] = {{FetchStage::Partial, FetchSource::Http, 99},  // one byte short: resumed
                                 {FetchStage::Whole, FetchSource::Http, 50},    // complete
                                 {FetchStage::Missing, FetchSource::Http, 0}};  // one byte long: fetched again
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.volumes.Of(*volumes[i]), expected[i]);
    EXPECT_TRUE(presented.kept.IsProtected(volumes[i]->name));
  }
  EXPECT_EQ(log.Count(LOG_INFO, L"file name: \"big map.qxpkg.002\", size: 50, has been already downloaded "), 1u);

  // The download takes up where the file ends.
  qx::http::http_request_file_helper download;
  ASSERT_TRUE(download.Start(volumes[0]->http_url.ToUtf8(), (patch / "big map.qxpkg.001").wstring(), 100, 0));
  ASSERT_TRUE(download.wait(30000));
  EXPECT_FALSE(download.getError());
  EXPECT_EQ(ReadBytes(patch / "big map.qxpkg.001"), volume);
}

// Packages made for another version than the installed one would rebuild the files
// from the wrong base: such an answer is refused before anything is kept or fetched.
// A part of unknown version takes whole-version content, whose from-version is unknown.
TEST_F(UpdateQueryTest, AnAnswerThatDoesNotStartAtTheInstalledVersionIsRefused) {
  struct Case {
    const wchar_t* installed;
    const char* from;
    bool refused;
  };
  const Case cases[] = {
      {L"1.0", "1.0", false},
      {L"1.1", "1.0", true},  // the step to the installed version, answered again
      {L"0.9", "1.0", true},  // a step from another version
      {L"unknown", "unknown", false},
      {L"unknown", "0.UNKNOWN", false},
      {L"unknown", "1.0", true},
      {L"1.0", "unknown", true},
  };
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  SetBases({service.Url("/up/update")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    SCOPED_TRACE(qx::platform::ToUtf8(c.installed));
    std::string answer = kAnswer;
    const std::string from = "<version_from>1.0<";
    answer.replace(answer.find(from), from.size(), std::string("<version_from>") + c.from + "<");
    serviceRoot.WriteFile("up/update", answer);
    fs::remove_all(ClientFolder());
    Prefs()->SetValue(L"client", c.installed);
    log.Clear();
    posts.critical.clear();

    ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
    RunToEnd(action);
    const Taken info(action);

    EXPECT_EQ(action.IsFailed(), c.refused);
    EXPECT_EQ(fs::exists(ClientFolder() / "update.xml"), !c.refused);
    EXPECT_EQ(info->archives.empty(), c.refused);
    EXPECT_EQ(log.Count(LOG_ERROR, L"Invalid data received from update service: the update of \"client\" starts at "
                                   L"version"),
              c.refused ? 1u : 0u);
    const String refusal = qx::ContentTexts::GetSelectedChainText(Chains(), L"client") + L"|" +
                           ActionText(L"UPDATE_ERROR_PATCH_INFO");
    EXPECT_EQ(posts.critical, c.refused ? std::vector<String>{refusal} : std::vector<String>{});
  }
}

// Two volumes of one name would be written to one file, which could never be whole:
// the package would be damaged, fetched and deleted again on every run. Such an
// answer is invalid data: the next address is asked, and after the last one the
// player is told. A stored answer of that kind is not reused either.
TEST_F(UpdateQueryTest, AnAnswerThatListsAVolumeTwiceIsRefused) {
  const std::string item001 =
      "<item patchid=\"p\"><name>donn\xC3\xA9""es.qxpkg.001</name><size>100</size><http>http://127.0.0.1/v1</http></item>";
  const std::string item002 =
      "<item patchid=\"p\"><name>donn\xC3\xA9""es.qxpkg.002</name><size>50</size><http>http://127.0.0.1/v2</http></item>";
  const std::string otherPackage001 =
      "<item patchid=\"q\"><name>donn\xC3\xA9""es.qxpkg.001</name><size>70</size><http>http://127.0.0.1/q1</http></item>";
  const auto answerOf = [&](const std::string& items) {
    std::string answer = kAnswer;
    const std::size_t from = answer.find("<content>") + 9;
    answer.replace(from, answer.find("</content>") - from, items);
    return answer;
  };
  serviceRoot.WriteFile("good/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  struct Case {
    const char* name;
    std::string items;
    bool stored;          // the answer lies in the part folder already, its package unpacked
    bool goodAddressLeft;  // a second address answers well
  };
  const Case cases[] = {
      {"one package", item001 + item002 + item001, false, false},
      {"two packages", item001 + item002 + otherPackage001, false, false},
      {"then a good answer", item001 + item001 + item002, false, true},
      {"stored", item001 + item002 + item002, true, true},
  };
  const String chainText = qx::ContentTexts::GetSelectedChainText(Chains(), L"client");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ClientFolder());
    serviceRoot.WriteFile("twice/update", answerOf(c.items));
    if (c.stored) {
      WriteBytes(ClientFolder() / "update.xml", answerOf(c.items));
      WriteBytes(ClientFolder() / "donn\xC3\xA9""es.qxpkg" / ".unpack", "");
      SetBases({service.Url("/good/update")});
    } else if (c.goodAddressLeft) {
      SetBases({service.Url("/twice/update"), service.Url("/good/update")});
    } else {
      SetBases({service.Url("/twice/update")});
    }
    log.Clear();
    posts.critical.clear();

    ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
    RunToEnd(action);
    const Taken info(action);

    const std::size_t invalid = log.Count(LOG_ERROR, L"Invalid data received from update service: the update of "
                                                     L"\"client\" lists the volume \"donn");
    if (!c.goodAddressLeft) {
      EXPECT_TRUE(action.IsFailed());
      EXPECT_EQ(invalid, 1u);
      EXPECT_TRUE(info->archives.empty());
      EXPECT_FALSE(fs::exists(ClientFolder() / "update.xml"));
      EXPECT_EQ(posts.critical, std::vector<String>{chainText + L"|" + ActionText(L"UPDATE_ERROR_PATCH_INFO")});
      continue;
    }
    // The good answer is taken, and its volumes are what is fetched and kept.
    EXPECT_FALSE(action.IsFailed());
    EXPECT_EQ(invalid, c.stored ? 0u : 1u);
    EXPECT_EQ(log.Count(LOG_WARNING, L"The stored update.xml lists the volume \"donn"), c.stored ? 1u : 0u);
    ASSERT_EQ(info->archives.size(), 1u);
    EXPECT_EQ(info->archives.front()->GetVolumes().size(), 2u);
    EXPECT_FALSE(info.volumes.IsUnpacked(*info->archives.front()));
    EXPECT_EQ(ReadBytes(ClientFolder() / "update.xml"), kAnswer);
    EXPECT_TRUE(posts.critical.empty());
  }
}

// A stored answer that lists no package though its part is not the latest (what the
// service's answer is refused for) is not reused: a run would have nothing to fetch and
// would never end. The part folder is cleared and the service asked; its answer decides.
TEST_F(UpdateQueryTest, AStoredAnswerWithNothingToFetchIsNotReused) {
  const std::string nothing =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
      "<parts><part name=\"client\" latest=\"0\"/></parts>"
      "<version_from>1.0</version_from><version_to>1.1</version_to><content></content></patch>";
  serviceRoot.WriteFile("good/update", kAnswer);
  serviceRoot.WriteFile("nothing/update", nothing);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  const struct {
    const char* name;
    const char* answer;  // where the service's answer lies
    bool failed;
  } cases[] = {
      {"the service answers an update", "/good/update", false},
      {"the service answers nothing to fetch", "/nothing/update", true},
  };
  const String chainText = qx::ContentTexts::GetSelectedChainText(Chains(), L"client");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ClientFolder());
    WriteBytes(ClientFolder() / "update.xml", nothing);
    SetBases({service.Url(c.answer)});
    log.Clear();
    posts.critical.clear();

    ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
    RunToEnd(action);
    const Taken info(action);

    EXPECT_EQ(log.Count(LOG_WARNING, L"The stored update.xml lists no package"), 1u);
    EXPECT_EQ(log.Count(LOG_INFO, L"Get update.xml from update service"), 1u);
    EXPECT_EQ(action.IsFailed(), c.failed);
    if (c.failed) {
      EXPECT_EQ(log.Count(LOG_ERROR, L"not all parts updated but no update exists"), 1u);
      EXPECT_EQ(posts.critical, std::vector<String>{chainText + L"|" + ActionText(L"UPDATE_ERROR_PATCH_INFO")});
      EXPECT_FALSE(fs::exists(ClientFolder() / "update.xml"));
    } else {
      EXPECT_TRUE(posts.critical.empty());
      ASSERT_EQ(info->archives.size(), 1u);
      EXPECT_EQ(ReadBytes(ClientFolder() / "update.xml"), kAnswer);
    }
  }
}

// The run's context, not what the preferences say by the time the action runs, names
// the service, the transport and the folders.
TEST_F(UpdateQueryTest, TheRunsContextNotThePreferencesGuidesTheQuery) {
  // Volumes without torrent files: refused under BitTorrent alone, fetched over HTTP otherwise.
  serviceRoot.WriteFile("up/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  SetBases({service.Url("/up/update")});
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  UpdateContext context = presented.Context(OwnersContext());
  context.workFolder = (dir.Path() / "RunsWork").wstring();
  {
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(L"http://127.0.0.1:1/nothing-here");
    prefs->SetLauncherTransport(TRANSPORT_TORRENT);
  }

  ActionGetUpdateInfo action(UpdateAnswer{}, false, context);
  RunToEnd(action);
  const Taken info(action);

  ASSERT_FALSE(action.IsFailed());
  ASSERT_EQ(info->archives.size(), 1u);
  EXPECT_EQ(info.volumes.Awaiting(*info->archives.front(), FetchSource::Http).size(), 2u);
  EXPECT_EQ(ReadBytes(dir.Path() / "RunsWork" / "client" / "update.xml"), kAnswer);
  EXPECT_FALSE(fs::exists(ClientFolder() / "update.xml"));
}

// Only a plain file marks a package as unpacked: a folder there is logged, and the
// package is unpacked again (the unpack step clears the way), without failing the query.
TEST_F(UpdateQueryTest, AnUnpackMarkerThatIsAFolderLeavesThePackageToUnpackAgain) {
  serviceRoot.WriteFile("up/update", kAnswer);
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  SetBases({service.Url("/up/update")});
  fs::create_directories(ClientFolder() / "donn\xC3\xA9""es.qxpkg" / ".unpack");

  ActionGetUpdateInfo action(UpdateAnswer{}, false, presented.Context(OwnersContext()));
  ASSERT_NO_THROW(RunToEnd(action));
  const Taken info(action);

  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(log.Count(LOG_ERROR, L"is exist but not a file"), 1u);
  ASSERT_EQ(info->archives.size(), 1u);
  EXPECT_FALSE(info.volumes.IsUnpacked(*info->archives.front()));
  EXPECT_EQ(posts.retryTimers.load(), 0);
}

}  // namespace
