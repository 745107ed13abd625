/*
 * Checks how an HTTP messenger queues, sends, retries and gives up, by sending real messages to a
 * local service process and reading back the requests it recorded. A test builds its messages with
 * Event and the matching request path with Target, both from the same ids, so that recorded
 * targets compare as plain text. Delivery happens after Send has returned, so a test waits for an
 * expected number of records or, to show that nothing came, sleeps briefly and then reads. The
 * later tests look at how a messenger ends: by destruction, or by BeginShutdown followed by
 * FinishShutdown with a deadline.
 */
#include "Stats/HttpMessenger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Stats/ShutdownWatch.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/StatsTestSupport.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::test::Targets;
using qx::test::UpdateServiceProcess;
using qx::test::WaitForRecords;
using stats::HttpMessenger;
using Clock = std::chrono::steady_clock;

bool WaitUntilStopped(const HttpMessenger& messenger) {
  return qx::test::WaitFor([&messenger] { return messenger.HasStopped(); });
}

class HttpMessengerTest : public ::testing::Test {
 protected:
  StatisticsMessage Event(const std::string& name) {
    return StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, name, ids);
  }
  // The path must end in its slash, because the query text is appended as it is.
  std::string Target(const std::string& path, const std::string& event) {
    return path + Event(event).GetQuery();
  }

  qx::test::TempDir dir;
  // Whose ids the messages carry.
  StatisticsRecords ids;
};

TEST_F(HttpMessengerTest, MessagesSentBeforeTheUrlGoOutInOrderAfterIt) {
  UpdateServiceProcess service(dir.Path());
  HttpMessenger messenger;
  for (const char* event : {"first", "second", "third"}) messenger.Send(Event(event));
  // Gives a messenger that sends without a URL the time to be noticed; an immediate read could
  // pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(service.ReadStatistics().empty());

  messenger.SetUrl(service.Url("/stats"));
  messenger.Send(Event("fourth"));
  EXPECT_EQ(Targets(WaitForRecords(service, 4)),
            (std::vector<std::string>{Target("/stats/", "first"), Target("/stats/", "second"),
                                      Target("/stats/", "third"), Target("/stats/", "fourth")}));
  EXPECT_FALSE(messenger.HasStopped());
}

TEST_F(HttpMessengerTest, TheBaseUrlEndsInExactlyOneSlash) {
  const struct {
    std::string given, stored;
  } cases[] = {
      {"http://h/stats", "http://h/stats/"},
      {"http://h/stats/", "http://h/stats/"},
      {"http://h/stats///", "http://h/stats/"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    HttpMessenger messenger;
    messenger.SetUrl(c.given);
    EXPECT_EQ(messenger.GetUrl(), c.stored) << c.given;
  }

  UpdateServiceProcess service(dir.Path());
  HttpMessenger messenger;
  messenger.SetUrl(service.Url("/stats///"));
  messenger.Send(Event("slashes"));
  EXPECT_EQ(Targets(WaitForRecords(service, 1)), std::vector<std::string>{Target("/stats/", "slashes")});
}

// Undoes the %xx escapes of a query value.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign with fewer than two characters behind it is copied as it is. For %41 the two
    // digits give 0x41, the letter A, and i moves on by three in all.
    if (text[i] == '%' && i + 2 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

TEST_F(HttpMessengerTest, AnyCharacterInAValueArrivesAndKeepsTheMessengerGoing) {
  std::string odd;
  // Every byte but zero, among them the separators & and = and bytes above 127 that do not form
  // valid UTF-8 in this order.
  for (int c = 1; c < 256; ++c) odd += static_cast<char>(c);
  UpdateServiceProcess service(dir.Path());
  HttpMessenger messenger;
  messenger.SetUrl(service.Url("/stats/"));
  StatisticsMessage message = Event("odd");
  message.AddParameterName(odd);
  messenger.Send(message);
  messenger.Send(Event("next"));
  const auto records = WaitForRecords(service, 2);
  ASSERT_EQ(records.size(), 2u);
  const std::string key = "&parameter_name=";
  const auto at = records[0].target.find(key);
  ASSERT_NE(at, std::string::npos);
  // The value is taken to run to the end of the target, so this holds while the parameter name is
  // the last key of the query.
  EXPECT_EQ(Unescape(records[0].target.substr(at + key.size())), odd);
  EXPECT_EQ(records[1].target, Target("/stats/", "next"));
  EXPECT_FALSE(messenger.HasStopped());
}

TEST_F(HttpMessengerTest, AnErrorStatusCountsAsDelivered) {
  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--fault-prefix", "/stats/", "--fail-status", "500", "--fail-first", "1"});
  HttpMessenger messenger;
  messenger.SetUrl(service.Url("/missing/"));
  messenger.Send(Event("not-found"));
  messenger.SetUrl(service.Url("/stats/"));
  messenger.Send(Event("server-error"));
  // The one message of the three that the service records; its arrival shows that neither error
  // status stopped the messenger.
  messenger.Send(Event("answered"));
  // 404 and 500 do not count as failures: nothing is retried and the messenger goes on.
  EXPECT_EQ(Targets(WaitForRecords(service, 1)), std::vector<std::string>{Target("/stats/", "answered")});
  EXPECT_FALSE(messenger.HasStopped());
}

// Closed connections are the failures here. With four closed, the fifth attempt delivers the first
// message and the second follows; with five, the messenger stops and neither message arrives.
TEST_F(HttpMessengerTest, FiveFailedAttemptsGiveTheEndpointUp) {
  const struct {
    const char* closed;
    std::vector<std::string> delivered;
    bool stopped;
  } cases[] = {
      {"4", {"/stats/" + Event("retried").GetQuery(), "/stats/" + Event("next").GetQuery()}, false},
      {"5", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--close-first", c.closed});
    HttpMessenger messenger;
    messenger.SetUrl(service.Url("/stats/"));
    messenger.Send(Event("retried"));
    messenger.Send(Event("next"));
    if (c.stopped) {
      EXPECT_TRUE(WaitUntilStopped(messenger));
      messenger.Send(Event("after"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(service.ReadStatistics().empty());
    } else {
      EXPECT_EQ(Targets(WaitForRecords(service, c.delivered.size())), c.delivered);
      EXPECT_FALSE(messenger.HasStopped());
    }
  }
}

TEST_F(HttpMessengerTest, ARefusingEndpointIsGivenUpAndDoesNotHoldTheEnd) {
  std::string url;
  {
    // The service ends with this block, so the URL kept from it leads to an endpoint that refuses
    // connections.
    UpdateServiceProcess gone(dir.Path());
    url = gone.Url("/stats/");
  }
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->SetUrl(url);
  messenger->Send(Event("refused"));
  // The retries must be over before the clock starts, or their time would count as part of the
  // destruction.
  EXPECT_TRUE(WaitUntilStopped(*messenger));
  const auto start = Clock::now();
  messenger.reset();
  // Well inside the end's 4 s wait: nothing held it.
  EXPECT_LT(Clock::now() - start, stats::ShutdownWatch::kWaitLimit / 2);
}

TEST_F(HttpMessengerTest, AnswersThatComePromptlyAreAllDeliveredBeforeTheEnd) {
  UpdateServiceProcess service(dir.Path());
  std::vector<std::string> expected;
  {
    // Destroying the messenger at the end of this block waits for the queued messages, which is
    // why the records can be read once below, without polling.
    HttpMessenger messenger;
    messenger.SetUrl(service.Url("/stats/"));
    for (int i = 0; i < 20; ++i) {
      messenger.Send(Event("e" + std::to_string(i)));
      expected.push_back(Target("/stats/", "e" + std::to_string(i)));
    }
  }
  EXPECT_EQ(Targets(service.ReadStatistics()), expected);
}

TEST_F(HttpMessengerTest, NothingPendingEndsAtOnce) {
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->Send(Event("queued"));  // no URL: waits in the queue, which the end drops
  const auto start = Clock::now();
  messenger.reset();
  // Well inside the end's 4 s wait: nothing held it.
  EXPECT_LT(Clock::now() - start, stats::ShutdownWatch::kWaitLimit / 2);
}

TEST_F(HttpMessengerTest, ASilentEndpointIsAbortedSoonAfterTheShutdownBegins) {
  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--stall"});
  // Moves the shut-down's time by hand, so that the abort comes due without a real wait. It is set
  // up before the messenger and so outlives it.
  qx::test::ManualTicks ticks;
  HttpMessenger messenger;
  messenger.SetUrl(service.Url("/stats/"));
  messenger.Send(Event("stalled"));
  messenger.Send(Event("dropped"));
  // The first transfer waits for its answer.
  ASSERT_TRUE(qx::test::WaitFor([&service] { return !service.ReadRequests().empty(); }));

  const auto start = Clock::now();
  messenger.BeginShutdown();
  ticks.Advance(stats::ShutdownWatch::kAbortSeconds * 1000);  // the shut-down's abort is due
  // The abort is seen at the transfer's next progress call, long before its own 120 s.
  EXPECT_TRUE(messenger.FinishShutdown(start + std::chrono::seconds(30)));
  EXPECT_TRUE(messenger.HasStopped());
}

TEST_F(HttpMessengerTest, ADeadlineLeavesAWorkerThatOverrunsIt) {
  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--stall"});
  HttpMessenger messenger;
  messenger.SetUrl(service.Url("/stats/"));
  messenger.Send(Event("stalled"));
  ASSERT_TRUE(qx::test::WaitFor([&service] { return !service.ReadRequests().empty(); }));
  const auto start = Clock::now();
  messenger.BeginShutdown();
  // No manual clock here, so the abort is not due within 300 ms: the stalled transfer is still
  // running at the deadline, and the call reports that by returning false.
  EXPECT_FALSE(messenger.FinishShutdown(start + std::chrono::milliseconds(300)));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

}  // namespace
