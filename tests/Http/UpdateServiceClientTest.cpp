// The update service's client against the local update service, with a caller
// that records what it is told: the order of its hooks, and how each verdict of
// the caller moves the asking on or ends it.
#include "Http/UpdateServiceClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::String;
using Client = qx::http::UpdateServiceClient;
using Verdict = Client::Verdict;
using Progress = Client::Progress;
using namespace std::chrono_literals;

// Writes each hook as "<hook> <attempt number>" and answers as it is told.
class RecordingCaller : public Client::Caller {
 public:
  // The attempt is writable here, unlike in the other hooks: this is where a caller asks for the
  // reply to be judged whatever its outcome.
  Verdict BeforeSend(Client::Attempt& attempt) override {
    Note("before", attempt);
    attempt.judgeAnyReply = judgeAnyReply;
    return before(attempt.number);
  }
  void Sent(const Client::Attempt& attempt) override { Note("sent", attempt); }
  void Failed(const Client::Attempt& attempt, const Client::Reply& reply) override {
    Note("failed", attempt);
    // Statuses are noted here alone and bodies in Judge alone, so the two lists tell which hook
    // got a reply.
    statuses.push_back(reply.status);
  }
  Verdict Judge(const Client::Attempt& attempt, const Client::Reply& reply) override {
    Note("judge", attempt);
    bodies.push_back(reply.body);
    return judge(attempt.number);
  }

  // Both verdicts default to Use, so a test replaces just the one it is about.
  std::function<Verdict(std::uint32_t)> before = [](std::uint32_t) { return Verdict::Use; };
  std::function<Verdict(std::uint32_t)> judge = [](std::uint32_t) { return Verdict::Use; };
  bool judgeAnyReply = false;
  std::vector<std::string> events;
  std::vector<std::int32_t> statuses;
  std::vector<std::string> bodies;

 private:
  void Note(const char* hook, const Client::Attempt& attempt) {
    // The number is that of the address, not a running count of sends: an address asked twice
    // gives "before 1" twice.
    events.push_back(std::string(hook) + " " + std::to_string(attempt.number) + (attempt.last ? " last" : ""));
  }
};

// Step returns while a request is still running, so it is called again every millisecond until it
// reports something other than Waiting. After 60 s the loop gives up and returns Waiting, which
// fails the caller's comparison instead of hanging the test.
Progress RunToEnd(Client& client, Client::Caller& caller) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  Progress progress = Progress::Waiting;
  while ((progress = client.Step(caller)) == Progress::Waiting && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return progress;
}

class UpdateServiceClientTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the service is already up when these files appear in its
  // folder.
  void SetUp() override {
    root.WriteFile("answer", "A");
    std::filesystem::create_directories(root.Path() / "down");
    root.WriteFile("down/answer", "unavailable");
  }
  String Url(const std::string& path) const { return String(service.Url(path).c_str()); }

  // The service takes its folder from root, so root must be declared first; it is then also
  // destroyed last.
  qx::test::TempDir root;
  qx::test::UpdateServiceProcess service{root.Path(), {"--fault-prefix", "/down/", "--fail-status", "503"}};
};

TEST_F(UpdateServiceClientTest, VerdictsOfTheCallerMoveTheAskingOnOrEndIt) {
  // The inner function captures the verdict by value, because it is called long after this one has
  // returned.
  const auto always = [](Verdict verdict) { return [verdict](std::uint32_t) { return verdict; }; };
  const auto onFirst = [](Verdict verdict) {
    return [verdict](std::uint32_t number) { return number == 1 ? verdict : Verdict::Use; };
  };
  // Each row gives the exact hook sequence. A failed request gets Failed and no Judge, and an
  // address passed over in BeforeSend gets neither Sent nor Failed. With judgeAnyReply set, the
  // 503 goes to Judge instead, and its Use ends the asking at the first address. Without rules of
  // its own, the client asks each address once.
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::function<Verdict(std::uint32_t)> before;
    std::function<Verdict(std::uint32_t)> judge;
    bool judgeAnyReply;
    Progress progress;
    std::vector<std::string> events;
  } cases[] = {
      {"no address", {}, always(Verdict::Use), always(Verdict::Use), false, Progress::NoAddress, {}},
      {"a failed request moves on",
       {"/down/answer", "/answer"},
       always(Verdict::Use),
       always(Verdict::Use),
       false,
       Progress::Answered,
       {"before 1", "sent 1", "failed 1", "before 2 last", "sent 2 last", "judge 2 last"}},
      {"an unusable answer moves on, the last one ends the asking",
       {"/answer", "/answer"},
       always(Verdict::Use),
       always(Verdict::TryNext),
       false,
       Progress::Exhausted,
       {"before 1", "sent 1", "judge 1", "before 2 last", "sent 2 last", "judge 2 last"}},
      {"an address passed over before sending counts as failed",
       {"/answer", "/answer"},
       onFirst(Verdict::TryNext),
       always(Verdict::Use),
       false,
       Progress::Answered,
       {"before 1", "before 2 last", "sent 2 last", "judge 2 last"}},
      {"a stop before sending", {"/answer", "/answer"}, onFirst(Verdict::Stop), always(Verdict::Use), false,
       Progress::Stopped, {"before 1"}},
      {"a stop after an answer",
       {"/answer", "/answer"},
       always(Verdict::Use),
       onFirst(Verdict::Stop),
       false,
       Progress::Stopped,
       {"before 1", "sent 1", "judge 1"}},
      {"a reply whose outcome does not matter is judged, failed or not",
       {"/down/answer", "/answer"},
       always(Verdict::Use),
       always(Verdict::Use),
       true,
       Progress::Answered,
       {"before 1", "sent 1", "judge 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<String> addresses;
    for (const std::string& path : c.paths) addresses.push_back(Url(path));
    // The client is given base addresses and builds each query's address through this function.
    Client client(addresses, [](const String& base) { return base + L"?protocol_ver=1"; });
    RecordingCaller caller;
    caller.before = c.before;
    caller.judge = c.judge;
    caller.judgeAnyReply = c.judgeAnyReply;
    EXPECT_EQ(RunToEnd(client, caller), c.progress);
    EXPECT_EQ(caller.events, c.events);
    // The end is kept: another step asks nothing more.
    EXPECT_EQ(client.Step(caller), c.progress);
    EXPECT_EQ(caller.events, c.events);
    EXPECT_FALSE(client.IsInFlight());
  }
}

TEST_F(UpdateServiceClientTest, TheReplyCarriesTheStatusAndTheBodyOfAFailure) {
  Client client({Url("/down/answer"), Url("/answer")}, [](const String& base) { return base; });
  RecordingCaller caller;
  EXPECT_EQ(RunToEnd(client, caller), Progress::Answered);
  // The 503 comes from the first address through Failed. The "A" is the second address's answer:
  // Failed keeps no body here, so the list has one entry.
  EXPECT_EQ(caller.statuses, std::vector<std::int32_t>{503});
  EXPECT_EQ(caller.bodies, std::vector<std::string>{"A"});
}

// A policy of two attempts asks an address again after a failed transfer or an
// answer the caller cannot use, but not one the caller passes over; the last
// attempt is the last address's last.
TEST_F(UpdateServiceClientTest, ThePolicysAttemptsAskEachAddressAgain) {
  Client::Rules rules;
  rules.retry.attempts = 2;
  const std::vector<String> addresses = {Url("/down/answer"), Url("/answer"), Url("/answer")};
  Client client(addresses, [](const String& base) { return base; }, rules);
  // Three addresses with two attempts each: 3 * 2 = 6 queries before the first step.
  EXPECT_EQ(client.Plan().size(), 6u);
  RecordingCaller caller;
  // Number 2 is the second address, which is passed over. That drops both of its attempts, so
  // "before 2" shows up once below.
  caller.before = [](std::uint32_t number) { return number == 2 ? Verdict::TryNext : Verdict::Use; };
  caller.judge = [](std::uint32_t) { return Verdict::TryNext; };
  EXPECT_EQ(RunToEnd(client, caller), Progress::Exhausted);
  // Address 1 fails twice, address 2 is passed over, and address 3 is judged unusable twice. Its
  // first attempt is not yet marked last; its second is, and after it the asking is exhausted.
  EXPECT_EQ(caller.events, (std::vector<std::string>{"before 1", "sent 1", "failed 1", "before 1", "sent 1",
                                                      "failed 1", "before 2", "before 3", "sent 3", "judge 3",
                                                      "before 3 last", "sent 3 last", "judge 3 last"}));
  EXPECT_EQ(caller.statuses, (std::vector<std::int32_t>{503, 503}));
}

TEST_F(UpdateServiceClientTest, ThePlanListsTheQueriesStillToComeAndCloseEndsTheAsking) {
  qx::test::TempDir stalled;
  stalled.WriteFile("answer", "A");
  // The first address never gets a reply, which holds the client in its first query while the plan
  // and Close are checked.
  qx::test::UpdateServiceProcess stalling(stalled.Path(), {"--stall"});
  Client client({String(stalling.Url("/answer").c_str()), Url("/answer")},
                [](const String& base) { return base + L"?q"; });
  const std::vector<Client::Attempt> plan = client.Plan();
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].number, 1u);
  // The plan holds finished query addresses, with the suffix already added, before anything is
  // sent.
  EXPECT_EQ(plan[1].url, Url("/answer") + L"?q");
  EXPECT_TRUE(plan[1].last);

  RecordingCaller caller;
  // One step both asks the caller and sends; the reply is left to later steps.
  EXPECT_EQ(client.Step(caller), Progress::Waiting);
  EXPECT_TRUE(client.IsInFlight());
  // The query in flight has left the plan, so one of the two remains.
  EXPECT_EQ(client.Plan().size(), 1u);
  client.Close();
  EXPECT_FALSE(client.IsInFlight());
  EXPECT_TRUE(client.Plan().empty());
  // After Close a step reports Stopped and calls no hook. The query cut off gets no Failed either,
  // as the events below show.
  EXPECT_EQ(client.Step(caller), Progress::Stopped);
  EXPECT_EQ(caller.events, (std::vector<std::string>{"before 1", "sent 1"}));
}

}  // namespace
