// The HTTP request actions against the local update service: results as alerts
// by request id, one request on the wire at a time unless more are allowed, and
// ends by time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <filesystem>
#include <thread>

#include <boost/asio.hpp>

#include "Actions/Fetch/ActionHttpDataRequests.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Support/LogCapture.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/TestTicks.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

using qx::http::fetch_kind;
using qx::test::UpdateServiceProcess;
namespace fs = std::filesystem;

struct Result {
  std::string kind;  // "complete", "error", "send", "timeout", "create"
  qx::AlertContext id = 0;
  std::int32_t status = 0;
  std::int32_t transferError = 0;
};

Result Describe(const qx::Alert& alert) {
  if (auto* a = dynamic_cast<const qx::http_request_complete_alert*>(&alert)) return {"complete", a->GetContext()};
  if (auto* a = dynamic_cast<const qx::http_request_error*>(&alert))
    return {"error", a->GetContext(), a->GetStatusCode(), a->GetTransferError()};
  if (dynamic_cast<const qx::http_request_send_error*>(&alert)) return {"send", alert.GetContext()};
  if (dynamic_cast<const qx::http_request_timeout*>(&alert)) return {"timeout", alert.GetContext()};
  if (dynamic_cast<const qx::file_create_error*>(&alert)) return {"create", alert.GetContext()};
  return {"other", alert.GetContext()};
}

// Drives the action as an owner does, until it finishes or 20 s pass.
std::vector<Result> RunToEnd(Action& action) {
  std::vector<Result> results;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    action.Run();
    while (auto alert = action.PopAlert()) results.push_back(Describe(*alert));
    if (action.IsFinished()) return results;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the action did not finish";
  return results;
}

// A listener on 127.0.0.1 that takes a connection only when the test asks, and
// answers nothing by itself.
struct QuietListener {
  QuietListener() : acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    acceptor.non_blocking(true);
  }
  qx::String Url() const {
    return qx::String::Format(L"http://127.0.0.1:%d/f.bin", static_cast<int>(acceptor.local_endpoint().port()));
  }

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor;
};

class HttpActionsTest : public ::testing::Test {
 protected:
  HttpActionsTest() { dir.WriteFile("root/f.bin", content); }
  fs::path Root() const { return dir.Path() / "root"; }
  static qx::String Url(const UpdateServiceProcess& service, const std::string& path) {
    return qx::String(service.Url(path).c_str());
  }

  qx::test::TempDir dir;
  const std::string content = qx::test::PatternBytes(64 * 1024, 3);
};

TEST_F(HttpActionsTest, DataRequestsReportEachResultByItsId) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string path;
    std::string kind;
    std::int32_t status;
    bool transferFailed;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"success", {}, "/f.bin", "complete", 0, false, content},
      {"404", {}, "/missing", "error", 404, false, ""},
      {"503", {"--fail-status", "503"}, "/f.bin", "error", 503, false, ""},
      {"dropped", {"--drop-after", "1000", "--drop-first", "0"}, "/f.bin", "error", 200, true, content.substr(0, 1000)},
      {"closed without answer", {"--close-first", "0"}, "/f.bin", "error", 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.options);
    ActionHttpDataRequests action(L"Get integrity check list", {});
    const std::uint32_t id = action.AddRequest(Url(service, c.path), qx::http::INET_VERB_GET, fetch_kind::answer);
    const auto results = RunToEnd(action);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, c.kind);
    EXPECT_EQ(results[0].id, id);
    if (c.kind == "error") {
      EXPECT_EQ(results[0].status, c.status);
    }
    EXPECT_EQ(results[0].transferError != 0, c.transferFailed);
    EXPECT_EQ(std::string(action.GetData(id) ? action.GetData(id) : "", action.GetDataSize(id)), c.body);
    EXPECT_FALSE(action.IsFailed());
  }
}

TEST_F(HttpActionsTest, BodiesInMemoryHaveACapAndADeadline) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool shortDeadline;
    std::int32_t transferError;
  } cases[] = {
      {"a body without end", {"--endless"}, false, CURLE_FILESIZE_EXCEEDED},
      {"a drip of two bytes a second", {"--rate", "2"}, true, CURLE_OPERATION_TIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qx::http::transfer_limits limits;
    if (c.shortDeadline) limits.deadline = 1;
    UpdateServiceProcess service(Root(), c.options);
    ActionHttpDataRequests action(L"Get integrity information", limits);
    const std::uint32_t id = action.AddRequest(Url(service, "/f.bin"), qx::http::INET_VERB_GET, fetch_kind::answer);
    const auto results = RunToEnd(action);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, "error");
    EXPECT_EQ(results[0].id, id);
    EXPECT_EQ(results[0].transferError, c.transferError);
  }
}

TEST_F(HttpActionsTest, RequestsRunOneAtATimeInIdOrder) {
  UpdateServiceProcess service(Root(), {"--fault-prefix", "/busy/", "--fail-status", "503"});
  qx::test::LogCapture log;
  ActionHttpDataRequests action(L"probes", {});
  const std::uint32_t first = action.AddRequest(Url(service, "/f.bin"), qx::http::INET_VERB_GET, fetch_kind::answer);
  const std::uint32_t empty = action.AddRequest(L"", qx::http::INET_VERB_GET, fetch_kind::answer);
  const std::uint32_t busy =
      action.AddRequest(Url(service, "/busy/f.bin"), qx::http::INET_VERB_GET, fetch_kind::answer);
  const std::uint32_t last = action.AddRequest(Url(service, "/f.bin"), qx::http::INET_VERB_HEAD, fetch_kind::probe);
  EXPECT_EQ(std::vector<std::uint32_t>({first, empty, busy, last}), std::vector<std::uint32_t>({1, 2, 3, 4}));

  const auto results = RunToEnd(action);
  std::vector<std::pair<std::string, qx::AlertContext>> seen;
  for (const Result& r : results) seen.emplace_back(r.kind, r.id);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, qx::AlertContext>>{
                      {"complete", 1}, {"send", 2}, {"error", 3}, {"complete", 4}}));
  // The body of the refusal goes to the log.
  EXPECT_EQ(log.Count(LOG_INFO, L"http request(id = 3): response info: status=503"), 1u);
  EXPECT_EQ(log.Count(LOG_WARNING, L"fault"), 1u);

  // A request added after the end runs on the next steps; the owner keeps
  // stepping until the alert of its id has come.
  const std::uint32_t later = action.AddRequest(Url(service, "/f.bin"), qx::http::INET_VERB_GET, fetch_kind::answer);
  std::vector<Result> more;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (more.empty() && std::chrono::steady_clock::now() < deadline) {
    action.Run();
    while (auto alert = action.PopAlert()) more.push_back(Describe(*alert));
    std::this_thread::yield();
  }
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].kind, "complete");
  EXPECT_EQ(more[0].id, later);
}

// Allowed two at once, the action has two requests on the wire and starts the third
// as one of them ends, still in id order.
TEST_F(HttpActionsTest, RequestsRunSeveralAtOnceWhenAllowed) {
  namespace asio = boost::asio;
  QuietListener quiet;
  const qx::String url = quiet.Url();

  ActionHttpDataRequests action(L"probes", {});
  action.SetParallel(2);
  for (int i = 0; i < 3; ++i) action.AddRequest(url, qx::http::INET_VERB_HEAD, fetch_kind::probe);
  std::vector<Result> results;
  // Steps the action until a connection comes, or the time is over.
  const auto accept = [&](std::chrono::milliseconds within) -> std::unique_ptr<asio::ip::tcp::socket> {
    auto connection = std::make_unique<asio::ip::tcp::socket>(quiet.io);
    boost::system::error_code error = asio::error::would_block;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (error == asio::error::would_block && std::chrono::steady_clock::now() < deadline) {
      action.Run();
      while (auto alert = action.PopAlert()) results.push_back(Describe(*alert));
      quiet.acceptor.accept(*connection, error);
      std::this_thread::yield();
    }
    if (error) return nullptr;
    return connection;
  };
  const auto answer = [](asio::ip::tcp::socket& connection) {
    asio::streambuf request;
    asio::read_until(connection, request, "\r\n\r\n");
    asio::write(connection, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")));
  };

  const auto first = accept(std::chrono::seconds(20));
  const auto second = accept(std::chrono::seconds(20));
  ASSERT_TRUE(first && second);
  // Neither answered: the third waits (a wrong action may slip through this look, a
  // right one never fails it).
  EXPECT_EQ(accept(std::chrono::milliseconds(300)), nullptr);
  answer(*first);
  const auto third = accept(std::chrono::seconds(20));
  ASSERT_TRUE(third);
  answer(*second);
  answer(*third);
  for (const Result& r : RunToEnd(action)) results.push_back(r);
  std::vector<qx::AlertContext> completed;
  for (const Result& r : results) {
    EXPECT_EQ(r.kind, "complete");
    completed.push_back(r.id);
  }
  std::sort(completed.begin(), completed.end());
  EXPECT_EQ(completed, (std::vector<qx::AlertContext>{1, 2, 3}));
}

// An owner that runs the action only when a transfer's end wakes it, or when the
// action says its next step is due, still sees every result, one request after
// the other: a wake-up that never comes runs into the deadline.
TEST_F(HttpActionsTest, AnOwnerThatWaitsForTheWakeUpsSeesEveryResult) {
  UpdateServiceProcess service(Root());
  std::mutex lock;
  std::condition_variable signal;
  bool woken = false;
  ActionHttpDataRequests action(L"lists", {});
  action.WakeOwnerWith([&] {
    {
      std::lock_guard guard(lock);
      woken = true;
    }
    signal.notify_all();
  });
  const std::uint32_t found = action.AddRequest(Url(service, "/f.bin"), qx::http::INET_VERB_GET, fetch_kind::answer);
  const std::uint32_t missing = action.AddRequest(Url(service, "/missing"), qx::http::INET_VERB_GET, fetch_kind::answer);
  std::vector<Result> results;
  const auto deadline = std::chrono::steady_clock::now() + qx::test::Deadline(std::chrono::seconds(20));
  while (!action.IsFinished() && std::chrono::steady_clock::now() < deadline) {
    action.Run();
    while (auto alert = action.PopAlert()) results.push_back(Describe(*alert));
    if (action.IsFinished()) break;
    const auto due = action.NextDue();
    ASSERT_TRUE(due.has_value());
    std::unique_lock held(lock);
    signal.wait_until(held, std::min(*due, deadline), [&] { return woken; });
    woken = false;
  }
  ASSERT_TRUE(action.IsFinished());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].kind, "complete");
  EXPECT_EQ(results[0].id, found);
  EXPECT_EQ(results[1].kind, "error");
  EXPECT_EQ(results[1].id, missing);
  // Every request told: nothing is due any more.
  EXPECT_FALSE(action.NextDue().has_value());
}

TEST_F(HttpActionsTest, AnIdleRequestTimesOutAfterThirtySeconds) {
  // A listener that takes the connection and never answers; once it has taken
  // it, the transfer has begun and the idle time counts from there.
  namespace asio = boost::asio;
  QuietListener quiet;
  const qx::String url = quiet.Url();

  qx::test::ManualTicks ticks;
  ActionHttpDataRequests action(L"probe", {});
  action.AddRequest(url, qx::http::INET_VERB_GET, fetch_kind::answer);
  action.AddRequest(url, qx::http::INET_VERB_GET, fetch_kind::answer);
  action.Run();
  asio::ip::tcp::socket connection(quiet.io);
  boost::system::error_code error = asio::error::would_block;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (error == asio::error::would_block && std::chrono::steady_clock::now() < deadline) {
    quiet.acceptor.accept(connection, error);
    std::this_thread::yield();
  }
  ASSERT_FALSE(error) << error.message();

  ticks.Advance(29 * 1000);
  action.Run();
  EXPECT_EQ(action.PopAlert(), nullptr);
  // The idle request's end is due within the second; nothing sooner.
  const auto due = action.NextDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_LE(*due, std::chrono::steady_clock::now() + std::chrono::seconds(1));
  EXPECT_GT(*due, std::chrono::steady_clock::now());
  ticks.Advance(1000);
  action.Run();
  auto alert = action.PopAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(Describe(*alert).kind, "timeout");
  EXPECT_EQ(alert->GetContext(), 1u);
  EXPECT_FALSE(action.IsFinished());  // the second request starts on the next step
}

}  // namespace
