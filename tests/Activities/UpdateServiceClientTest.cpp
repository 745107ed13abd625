// The three askers of the update service (the update query, the check-updates run
// and the integrity check's information request) against the local update service:
// for each way an address can fail, in each position, which addresses each asks in
// what order, and how each ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/UpdateContext.h"
#include "Activities/ActivityCheckUpdates.h"
#include "Activities/ActivityRunner.h"
#include "Activities/UpdateTestSupport.h"
#include "Base/ExitCode.h"
#include "Support/RepairRun.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
using qx::test::UpdateServiceProcess;
using qx::test::WaitFor;
using namespace std::chrono_literals;

// Every part latest, with the repository of the originals: an answer every asker uses.
const std::string kUpToDateReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>content</target>"
    "<reference_repository>http://127.0.0.1:1/originals/</reference_repository><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/><part name=\"content\" latest=\"1\"/>"
    "</parts></patch>";
// An update of the client that starts at 0.9 while 1.0 is installed. The integrity
// check takes only the repository from it.
const std::string kStaleReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
    "<reference_repository>http://127.0.0.1:1/originals/</reference_repository><parts>"
    "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"0\"/><part name=\"content\" latest=\"1\"/>"
    "</parts><version_from>0.9</version_from><version_to>1.1</version_to><content>"
    "<item patchid=\"p\"><name>pkg.qxpkg.001</name><size>10</size><http>http://127.0.0.1:1/p</http></item>"
    "</content></patch>";
const std::string kJunkReply = "<html><body>maintenance</body></html>";

enum class AskerKind { Query, Check, Integrity };
enum class AskerFailure { Refused, HttpError, Unreadable, Stale, Timeout };
enum class AskOutcome { Answered, Failed };

std::ostream& operator<<(std::ostream& out, AskOutcome outcome) {
  return out << (outcome == AskOutcome::Answered ? "answered" : "failed");
}

const char* AskerName(AskerKind kind) {
  switch (kind) {
    case AskerKind::Query:
      return "update query";
    case AskerKind::Check:
      return "check-updates";
    case AskerKind::Integrity:
      return "integrity information";
  }
  return "";
}

const char* AskerName(AskerFailure failure) {
  switch (failure) {
    case AskerFailure::Refused:
      return "refused";
    case AskerFailure::HttpError:
      return "503";
    case AskerFailure::Unreadable:
      return "unreadable";
    case AskerFailure::Stale:
      return "stale";
    case AskerFailure::Timeout:
      return "timeout";
  }
  return "";
}

// Whether the asker moves on from such an address: the integrity check reads only
// the repository of an answer, which a stale answer names as well.
bool FailsOver(AskerKind kind, AskerFailure failure) { return !(kind == AskerKind::Integrity && failure == AskerFailure::Stale); }

std::string BaseOf(const std::wstring& line, const std::wstring& prefix) {
  const std::size_t at = line.find(prefix);
  if (at == std::wstring::npos) return {};
  const std::wstring url = line.substr(at + prefix.size());
  return String(url.substr(0, url.find(L'?')).c_str()).ToUtf8();
}

class UpdateServiceClientTest : public qx::test::UpdateActivityTest {
 protected:
  void SetUp() override {
    UpdateActivityTest::SetUp();
    InstalledAt(L"1.0");
    Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
    root.WriteFile("up", kUpToDateReply);
    root.WriteFile("stale", kStaleReply);
    root.WriteFile("junk", kJunkReply);
    std::filesystem::create_directories(root.Path() / "f");
    root.WriteFile("f/up", kUpToDateReply);
    std::filesystem::create_directories(root.Path() / "s");
    root.WriteFile("s/up", kUpToDateReply);
    plain = std::make_unique<UpdateServiceProcess>(root.Path());
    failing = std::make_unique<UpdateServiceProcess>(
        root.Path(), std::vector<std::string>{"--fault-prefix", "/f/", "--fail-status", "503"});
    stalling = std::make_unique<UpdateServiceProcess>(root.Path(),
                                                      std::vector<std::string>{"--fault-prefix", "/s/", "--stall"});
  }

  std::string Address(AskerFailure failure) const {
    switch (failure) {
      case AskerFailure::Refused:
        return "http://127.0.0.1:1/patch_info";  // nothing listens there
      case AskerFailure::HttpError:
        return failing->Url("/f/up");
      case AskerFailure::Unreadable:
        return plain->Url("/junk");
      case AskerFailure::Stale:
        return plain->Url("/stale");
      case AskerFailure::Timeout:
        return stalling->Url("/s/up");
    }
    return {};
  }
  std::string Good() const { return plain->Url("/up"); }

  void Configure(const std::vector<std::string>& addresses) {
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    for (const std::string& address : addresses) prefs->GetPatchInfoUrls().push_back(String(address.c_str()));
  }

  AskOutcome Run(AskerKind kind, const std::vector<std::string>& addresses) {
    Configure(addresses);
    switch (kind) {
      case AskerKind::Query:
        return RunQuery();
      case AskerKind::Check:
        return RunCheck();
      case AskerKind::Integrity:
        return RunIntegrity();
    }
    return AskOutcome::Failed;
  }

  // The preferences' context, with the test's time limits.
  UpdateContext Context() const {
    UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
    context.fetch.pacing.transfer = limits;
    return context;
  }

  AskOutcome RunQuery() const {
    ActionGetUpdateInfo action(UpdateAnswer{}, false, Context());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!action.IsFinished() && std::chrono::steady_clock::now() < deadline) {
      action.Run();
      std::this_thread::sleep_for(1ms);  // a tick, as the activity's loop has
    }
    EXPECT_TRUE(action.IsFinished());
    return action.IsFinished() && !action.IsFailed() ? AskOutcome::Answered : AskOutcome::Failed;
  }

  AskOutcome RunCheck() {
    ActivityRunner runner(std::make_unique<ActivityCheckUpdates>(statistics, shell, preferences.Ref(), Paths(), limits));
    EXPECT_TRUE(runner.Start());
    EXPECT_TRUE(WaitFor([&] { return !shell.CallsOf(L"close|").empty(); }, 60s));
    EXPECT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 60s));
    const std::vector<std::wstring> closes = shell.CallsOf(L"close|");
    if (closes.size() != 1) return AskOutcome::Failed;
    const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(closes.front().substr(6)));
    return ExitCode::GetResult(word) == ActivityCheckUpdates::kResultFailed ? AskOutcome::Failed : AskOutcome::Answered;
  }

  // The check's first step alone: the information, from the addresses configured.
  AskOutcome RunIntegrity() {
    qx::test::RepairRun check(Context(), L"client", statistics, shell);
    EXPECT_TRUE(check.RunUntil([&] { return check.Next() != UpdateStepId::IntegrityInfo; }));
    return check.Next() == UpdateStepId::IntegrityLists ? AskOutcome::Answered : AskOutcome::Failed;
  }

  // The addresses the asker sent a request to, in order, as its log tells.
  std::vector<std::string> Asked(AskerKind kind, const std::vector<std::string>& addresses) const {
    std::vector<std::string> asked;
    for (const std::wstring& line : log.Texts()) {
      if (kind == AskerKind::Query) {
        if (const std::string base = BaseOf(line, L"Send http request. url: \""); !base.empty()) asked.push_back(base);
      } else if (kind == AskerKind::Check) {
        if (const std::string base = BaseOf(line, L"send http request. url: \""); !base.empty()) asked.push_back(base);
      } else {
        // Each request ends in one of these lines, under its id: the address's place.
        unsigned id = 0;
        char end[8] = {};
        const std::string text = String(line.c_str()).ToUtf8();
        if (std::sscanf(text.c_str(), "http request(id = %u): %7s", &id, end) == 2 &&
            (std::string(end) == "FAIL" || std::string(end) == "SUCCESS") && id >= 1 && id <= addresses.size()) {
          asked.push_back(addresses[id - 1]);
        }
      }
    }
    return asked;
  }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> plain;
  std::unique_ptr<UpdateServiceProcess> failing;
  std::unique_ptr<UpdateServiceProcess> stalling;
  qx::http::transfer_limits limits;
};

TEST_F(UpdateServiceClientTest, EachAskerFailsOverInAddressOrderAndEndsByTheSameRule) {
  // The stalling address times out at once; a slower build gets longer for the good ones' replies.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(qx::test::Deadline(std::chrono::seconds(1)));
  limits.deadline = static_cast<std::int32_t>(seconds.count());
  enum class Position { FirstOfTwo, SecondOfTwo, Both };
  for (const AskerKind kind : {AskerKind::Query, AskerKind::Check, AskerKind::Integrity}) {
    for (const AskerFailure failure :
         {AskerFailure::Refused, AskerFailure::HttpError, AskerFailure::Unreadable, AskerFailure::Stale, AskerFailure::Timeout}) {
      for (const Position position : {Position::FirstOfTwo, Position::SecondOfTwo, Position::Both}) {
        const std::string bad = Address(failure);
        const bool failsOver = FailsOver(kind, failure);
        std::vector<std::string> addresses;
        std::vector<std::string> expected;
        AskOutcome outcome = AskOutcome::Answered;
        switch (position) {
          case Position::FirstOfTwo:
            addresses = {bad, Good()};
            expected = failsOver ? addresses : std::vector<std::string>{bad};
            break;
          case Position::SecondOfTwo:
            // An answer ends the asking: the failing address is never tried.
            addresses = {Good(), bad};
            expected = {Good()};
            break;
          case Position::Both:
            addresses = {bad, bad};
            expected = failsOver ? addresses : std::vector<std::string>{bad};
            outcome = failsOver ? AskOutcome::Failed : AskOutcome::Answered;
            break;
        }
        SCOPED_TRACE(std::string(AskerName(kind)) + ", " + AskerName(failure) + ", position " +
                     std::to_string(static_cast<int>(position)));
        log.Clear();
        shell.Clear();
        EXPECT_EQ(Run(kind, addresses), outcome) << LogText();
        EXPECT_EQ(Asked(kind, addresses), expected) << LogText();
      }
    }
  }
}

}  // namespace
