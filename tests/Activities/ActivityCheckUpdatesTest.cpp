// The check of the check-updates run and the fetch of the dynamic content, each
// against the local update service with answers made here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Activities/ActivityCheckUpdates.h"
#include "Activities/ActivityDynamicContent.h"
#include "Activities/UpdateTestSupport.h"
#include "Base/ExitCode.h"
#include "Base/qxAlert.h"
#include "Support/RecordingStatistics.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::String;
using qx::test::UpdateActivityTest;
using qx::test::UpdateServiceProcess;
using qx::test::WaitFor;
using namespace std::chrono_literals;

const std::string kUpToDate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>content</target><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/><part name=\"content\" latest=\"1\"/>"
    "</parts></patch>";
// Every part latest, but a package listed.
const std::string kWithArchive =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/><part name=\"content\" latest=\"1\"/>"
    "</parts><version_from>1.0</version_from><version_to>1.1</version_to><content>"
    "<item patchid=\"p\"><name>pkg.qxpkg.001</name><size>10</size><http name=\"a\">http://127.0.0.1/p</http></item>"
    "</content></patch>";
// Answers the update refuses: made for another installed version, a volume listed
// twice, another target than the chain's parts.
const std::string kStale = [] {
  std::string answer = kWithArchive;
  answer.replace(answer.find("<version_from>1.0<"), 18, "<version_from>0.9<");
  return answer;
}();
const std::string kTwice = [] {
  std::string answer = kWithArchive;
  const std::size_t item = answer.find("<item");
  answer.insert(item, answer.substr(item, answer.find("</content>") - item));
  return answer;
}();
const std::string kElsewhere = [] {
  std::string answer = kWithArchive;
  answer.replace(answer.find("<target>client<"), 15, "<target>sandbox<");
  return answer;
}();
// A part behind without a package: an answer that contradicts itself.
const std::string kPartBehind =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>content</target><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"0\"/><part name=\"content\" latest=\"1\"/>"
    "</parts></patch>";
// Well-formed markup, but no update answer (a proxy's page), and plain text.
const std::string kJunk = "<html><body>maintenance</body></html>";
const std::string kText = "maintenance";
// Refused at once: nothing listens there.
const char* kUnreachable = "http://127.0.0.1:1/query";

std::uint32_t Word(std::uint32_t reason, std::uint32_t result) {
  ExitCode code(LAUNCHER_MODE_CHECK_UPDATES, reason);
  code.SetResult(result);
  return code.Word();
}

class CheckUpdatesTest : public UpdateActivityTest {
 protected:
  void SetUp() override {
    UpdateActivityTest::SetUp();
    for (const auto& [name, body] : {std::pair<const char*, const std::string&>{"uptodate", kUpToDate},
                                     {"archive", kWithArchive}, {"behind", kPartBehind}, {"junk", kJunk},
                                     {"text", kText}, {"stale", kStale}, {"twice", kTwice},
                                     {"elsewhere", kElsewhere}}) {
      root.WriteFile(name, body);
    }
    // The answers with a package update the client from 1.0.
    Prefs()->SetValue(L"client", L"1.0");
    root.WriteFile("news.html", "<div class=\"b-dinamic-background\">Season 3</div>");
    root.WriteFile("one.html", "x");
    root.WriteFile("empty.html", "");
  }

  UpdateServiceProcess& Service(const std::vector<std::string>& options = {}) {
    if (!service) service = std::make_unique<UpdateServiceProcess>(root.Path(), options);
    return *service;
  }
  // Each name is a file of the service, or a whole address.
  void Configure(const std::vector<std::string>& names) {
    std::vector<String> urls;
    for (const std::string& name : names) {
      urls.push_back(String((name.find("://") != std::string::npos ? name : Service().Url("/" + name)).c_str()));
    }
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    for (const String& url : urls) prefs->GetPatchInfoUrls().push_back(url);
  }
  std::vector<std::wstring> Closes() const { return shell.CallsOf(L"close|"); }
  std::size_t Count(const std::wstring& fragment) const {
    std::size_t found = 0;
    for (const std::wstring& line : log.Texts()) found += line.find(fragment) != std::wstring::npos ? 1 : 0;
    return found;
  }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> service;
};

TEST_F(CheckUpdatesTest, TheFirstReadableAnswerGivesTheResult) {
  const struct {
    std::vector<std::string> urls;
    std::uint32_t result;
    const wchar_t* line;
  } cases[] = {
      {{"uptodate"}, 100, L"Request complete. Target is up to date."},
      {{"archive"}, 200, L"Request complete. Updates exist."},
      {{kUnreachable, "archive"}, 200, L"Request complete. Updates exist."},
      // An answer the update refuses as invalid says nothing of this game's updates.
      {{"stale"}, 400,
       L"Error while parsing US response. Invalid data received from update service: the update of \"client\" starts "
       L"at version \"0.9\" but the installed version is \"1.0\"."},
      {{"twice"}, 400,
       L"Error while parsing US response. Invalid data received from update service: the update of \"client\" lists "
       L"the volume \"pkg.qxpkg.001\" twice"},
      {{"behind"}, 400,
       L"Error while parsing US response. Invalid data received from update service: not all parts updated but no "
       L"update exists."},
      {{"elsewhere"}, 400, L"Error while parsing US response. Unsupported update target (target = sandbox)"},
      {{"stale", "archive"}, 200, L"Request complete. Updates exist."},
      {{"junk", "uptodate"}, 100, L"Request complete. Target is up to date."},  // each body judged afresh
      {{"junk"}, 400, L"Error while parsing US response. Data string: <html><body>maintenance</body></html>"},
      {{"text"}, 400, L"Error while parsing US response. Data string: maintenance"},
      {{kUnreachable}, 400, L"http request failed. what: "},
      {{}, 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urls.empty() ? "none" : c.urls.front() + " ... " + c.urls.back());
    log.Clear();
    shell.Clear();
    Configure(c.urls);
    ActivityRunner runner(std::make_unique<ActivityCheckUpdates>(statistics, shell, preferences.Ref(), Paths()));
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(WaitFor([&] { return !Closes().empty(); }, 60s));
    ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 60s));
    EXPECT_EQ(Closes(), std::vector<std::wstring>{L"close|" + std::to_wstring(Word(EXIT_REASON_OPERATION_FINISHED, c.result))});
    if (c.line != nullptr) {
      EXPECT_EQ(Count(c.line), 1u) << LogText();
    }
    // One request line per address tried; only the last failure is told.
    EXPECT_EQ(Count(L"send http request. url: \""), c.urls.size()) << LogText();
    EXPECT_EQ(Count(L"http request failed."), c.urls == std::vector<std::string>{kUnreachable} ? 1u : 0u) << LogText();
    EXPECT_EQ(Count(L"Finish background checking updates: "), 1u);
  }
}

TEST_F(CheckUpdatesTest, AFailingLastAddressLogsTheBodyItSent) {
  Service({"--fail-status", "503"});
  Configure({"uptodate"});
  ActivityRunner runner(std::make_unique<ActivityCheckUpdates>(statistics, shell, preferences.Ref(), Paths()));
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return !Closes().empty(); }, 60s));
  EXPECT_EQ(Closes().front(), L"close|" + std::to_wstring(Word(EXIT_REASON_OPERATION_FINISHED, 400)));
  EXPECT_EQ(Count(L"response: fault"), 1u) << LogText();
}

TEST_F(CheckUpdatesTest, AnAnswerWithoutEndFailsTheCheck) {
  const qx::http::transfer_limits limits{.deadline = 1};
  const struct {
    const char* name;
    std::vector<std::string> options;
    const wchar_t* line;
  } cases[] = {
      {"streams on", {"--endless"}, L"Maximum file size exceeded"},
      // Bytes flow all along: the deadline ended it, not the low-speed rule.
      {"drips", {"--endless", "--rate", "2"}, L"Deadline passed: no whole reply within 1 seconds."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    shell.Clear();
    service.reset();
    Service(c.options);
    Configure({"uptodate"});
    ActivityRunner runner(std::make_unique<ActivityCheckUpdates>(statistics, shell, preferences.Ref(), Paths(), limits));
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(WaitFor([&] { return !Closes().empty(); }, 60s));
    EXPECT_EQ(Closes().front(), L"close|" + std::to_wstring(Word(EXIT_REASON_OPERATION_FINISHED, 400)));
    EXPECT_EQ(Count(c.line), 1u) << LogText();
    // What came of the body is logged by its beginning only.
    for (const std::wstring& line : log.Texts()) EXPECT_LT(line.size(), 4096u);
  }
}

TEST_F(CheckUpdatesTest, AStopBeforeAnyAnswerLeavesTheInterruptedResult) {
  Service({"--rate", "1"});  // the answer trickles: still in flight when the stop comes
  Configure({"uptodate"});
  auto activity = std::make_unique<ActivityCheckUpdates>(statistics, shell, preferences.Ref(), Paths());
  EXPECT_EQ(activity->GetExitCodeWord(), ActivityCheckUpdates::InterruptedWord());
  ActivityRunner runner(std::move(activity));
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return Count(L"send http request. url: ") == 1; }, 60s));
  runner.Shutdown();
  EXPECT_EQ(Closes(), std::vector<std::wstring>{L"close|" + std::to_wstring(Word(EXIT_REASON_OPERATION_CANCELED, 300))});
  EXPECT_EQ(ActivityCheckUpdates::InterruptedWord(), 0x0112C092u);
}

TEST_F(CheckUpdatesTest, TheRequestsCarryTheIdOfTheStatisticsGivenAndAreCountedThere) {
  Configure({"junk", "uptodate"});
  qx::test::RecordingStatistics recorder;
  ActivityRunner runner(std::make_unique<ActivityCheckUpdates>(recorder, shell, preferences.Ref(), Paths()));
  ASSERT_TRUE(runner.Start());
  ASSERT_TRUE(WaitFor([&] { return !Closes().empty(); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 60s));
  EXPECT_EQ(Count(L"&install_id=install-id"), 2u) << LogText();
  EXPECT_EQ(recorder.Take(), (qx::test::KindNames<event::QuerySent, event::QuerySent>()));
}

TEST_F(CheckUpdatesTest, AnAnswerIsJudgedByItsBody) {
  const UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
  EXPECT_FALSE(ActivityCheckUpdates::pvt_checkResponseContainsUpdates(kUpToDate.data(), kUpToDate.size(), context));
  EXPECT_TRUE(
      ActivityCheckUpdates::pvt_checkResponseContainsUpdates(kWithArchive.data(), kWithArchive.size(), context));
  // Exactly the given count: what follows is not read.
  const std::string padded = kUpToDate + "garbage";
  EXPECT_FALSE(ActivityCheckUpdates::pvt_checkResponseContainsUpdates(padded.data(), kUpToDate.size(), context));
  for (const std::string& junk : {kJunk, kText}) {
    try {
      ActivityCheckUpdates::pvt_checkResponseContainsUpdates(junk.data(), junk.size(), context);
      ADD_FAILURE() << "no exception for " << junk;
    } catch (const qx::UsrException& e) {
      EXPECT_EQ(String(e.GetDetail()).find(L"Data string: " + String(junk.c_str())), 0u) << String(e.GetDetail()).ToUtf8();
    }
  }
}

TEST_F(CheckUpdatesTest, DynamicContentIsPostedForA200Answer) {
  const struct {
    std::string address;  // a file of the service or a whole address
    std::vector<std::string> options;
    std::vector<std::wstring> posts;
  } cases[] = {
      {"news.html", {}, {L"news|<div class=\"b-dinamic-background\">Season 3</div>"}},
      {"one.html", {}, {L"news|x"}},
      {"empty.html", {}, {}},
      {"missing.html", {}, {}},
      {"news.html", {"--fail-status", "503"}, {}},
      {"news.html", {"--endless"}, {}},
      {"news.html", {"--endless", "--rate", "2"}, {}},
      {kUnreachable, {}, {}},
      {"", {}, {}},
  };
  const qx::http::transfer_limits limits{.deadline = 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    shell.Clear();
    service.reset();
    std::string url = c.address;
    if (!url.empty() && url.find("://") == std::string::npos) url = Service(c.options).Url("/" + url);
    auto activity = std::make_unique<ActivityDynamicContent>(shell, limits);
    activity->SetUrl(String(url.c_str()).c_str());
    ActivityRunner runner(std::move(activity));
    ASSERT_TRUE(RunToEnd(runner, 60s));
    EXPECT_EQ(shell.CallsOf(L"news|"), c.posts);
  }
}

TEST_F(CheckUpdatesTest, AStopWhileTheContentIsFetchedPostsNothing) {
  Service({"--rate", "1"});
  auto activity = std::make_unique<ActivityDynamicContent>(shell);
  activity->SetUrl(String(Service().Url("/news.html").c_str()).c_str());
  ActivityRunner runner(std::move(activity));
  ASSERT_TRUE(runner.Start());
  runner.Shutdown();
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_TRUE(shell.CallsOf(L"news|").empty());
}

TEST(DynamicContentAddressTest, OnlyHttpsOrTheUpdateServiceIsShown) {
  const std::list<String> services = {L"http://127.0.0.1:8765/patch_info", L"HTTP://Updates.Example.com/q"};
  const struct {
    const wchar_t* address;
    bool allowed;
  } cases[] = {
      {L"https://news.example.com/n.html", true},
      {L"HTTPS://news.example.com", true},
      {L"http://127.0.0.1:8765/news/n.html", true},
      {L"http://updates.example.com/other?x=1", true},
      {L"http://127.0.0.1:8766/news.html", false},
      {L"http://127.0.0.1:8765@evil.example.com/n.html", false},
      {L"http://evil.example.com/n.html", false},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ActivityDynamicContent::IsAllowedAddress(c.address, services), c.allowed) << String(c.address).ToUtf8();
}

}  // namespace
