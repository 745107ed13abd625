/*
 * Exercises the in-memory request helper against a real local service process: what it collects,
 * what it sends, which error it reports and how it ends. A test starts the service with the faults
 * it needs, starts the helper, waits for the transfer to end and then reads the body, the status
 * or the error. The transfer goes on apart from the test's thread, so what both touch is atomic or
 * shared. The release tests hand the helper over while it may still be busy and learn of its
 * deletion through a flag that outlives it.
 */
#include "Http/qxHttpRequestDataHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Http/qxCurlHttpRequest.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

using namespace qx::http;
using qx::test::UpdateServiceProcess;
// Every wait for a transfer is bounded: a stuck one fails the test instead of hanging it.
constexpr std::int32_t kWaitMs = 10000;

// No error gives an empty string, so a test can compare the detail without checking for null
// first.
std::string Detail(const std::shared_ptr<qx::Alert>& error) {
  return error ? qx::String(error->GetDetail()).ToUtf8() : std::string();
}

// Tells when its transfer is under way (its first progress call) and when it is
// finally deleted, wherever that happens.
class WatchedHelper : public http_request_data_helper {
 public:
  WatchedHelper() = default;
  explicit WatchedHelper(std::shared_ptr<std::atomic<bool>> deleted) : pvt_deleted(std::move(deleted)) {}
  ~WatchedHelper() override {
    // The running transfer calls the isCanceled override, so it has to be over before this class's
    // part of the object goes away. The flag is set after that, so whoever sees it knows that the
    // transfer has ended too.
    stop(true);
    if (pvt_deleted) *pvt_deleted = true;
  }

  bool isCanceled(curl_http_request& request, std::int32_t user) override {
    // Set again on each progress call, which is harmless; the answer itself stays that of the base
    // class.
    underWay = true;
    return http_request_data_helper::isCanceled(request, user);
  }

  std::atomic<bool> underWay{false};

 private:
  // Shared with the test, because the helper may be deleted on another thread after the test has
  // given it up.
  std::shared_ptr<std::atomic<bool>> pvt_deleted;
};

class HttpRequestDataHelperTest : public ::testing::Test {
 protected:
  HttpRequestDataHelperTest() { dir.WriteFile("root/answer.xml", answer); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  qx::test::TempDir dir;
  const std::string answer = qx::test::PatternBytes(5000, 3);
};

TEST_F(HttpRequestDataHelperTest, CollectsTheBodyInPieces) {
  // At 50000 bytes a second the 5000 bytes take about a tenth of a second, so the second Start
  // below meets a busy helper and is refused.
  UpdateServiceProcess service(Root(), {"--rate", "50000"});
  http_request_data_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, 0));
  EXPECT_FALSE(helper.Start(service.Url("/answer.xml"), get, 0));
  ASSERT_TRUE(helper.wait(kWaitMs));
  EXPECT_EQ(helper.getError(), nullptr) << Detail(helper.getError());
  // Without a buffer, read copies nothing and answers the size of the whole body.
  ASSERT_EQ(helper.read(nullptr, 0, 0), answer.size());
  std::string body(answer.size(), '\0');
  // Read in two parts, as an owner may.
  EXPECT_EQ(helper.read(body.data(), 3000, 0), 3000u);
  // The arguments are buffer, size and offset. From offset 3000 only 2000 of the 5000 bytes are
  // left, so 2000 are copied although 9999 were asked for.
  EXPECT_EQ(helper.read(body.data() + 3000, 9999, 3000), 2000u);
  // An offset at the very end yields 0 and leaves the buffer as it was.
  EXPECT_EQ(helper.read(body.data(), 10, 5000), 0u);
  EXPECT_TRUE(body == answer);
  std::int32_t code = 0;
  EXPECT_TRUE(helper.getResponseCode(code));
  EXPECT_EQ(code, 200);
  std::string address;
  std::int32_t port = 0;
  EXPECT_TRUE(helper.getServerAddress(address, port));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(port, service.Port());
}

TEST_F(HttpRequestDataHelperTest, PostQueryBecomesTheFormBody) {
  // The query is split at each & and a piece at its first =. Empty pieces and those without a name
  // are dropped; a name without = gets an empty value. So x=1&&=y&z keeps x=1 and z=. The parts
  // are then percent-encoded without being decoded first: a second = becomes %3D, and %41 becomes
  // %2541.
  const std::pair<const char*, const char*> bodies[] = {
      {"x=1&&=y&z", "x=1&z="},
      {"", ""},
      {"a=b=c", "a=b%3Dc"},
      {"k=a b&&&", "k=a%20b"},
      {"=only", ""},
      {"%41=%42", "%2541=%2542"},
  };
  for (const auto& [query, body] : bodies) EXPECT_EQ(BuildPostBody(query), body) << query;

  UpdateServiceProcess service(Root());
  // A POST moves the query out of the target into the body; a GET leaves it in the target.
  const std::pair<const char*, std::int32_t> requests[] = {{"/stats/a?x=1&&=y&z", post}, {"/stats/b?q=1", get}};
  for (const auto& [url, kind] : requests) {
    http_request_data_helper helper;
    ASSERT_TRUE(helper.Start(service.Url(url), kind, 0));
    ASSERT_TRUE(helper.wait(kWaitMs));
    EXPECT_EQ(helper.getError(), nullptr);
  }
  const auto records = service.ReadStatistics();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "POST");
  EXPECT_EQ(records[0].target, "/stats/a");
  EXPECT_EQ(records[0].body, "x=1&z=");
  EXPECT_EQ(records[1].method, "GET");
  EXPECT_EQ(records[1].target, "/stats/b?q=1");
}

// Each request is waited for before the next one starts, so the order of the records is fixed.
// Even numbers are GETs and odd ones POSTs: number 3 is recorded as POST /stats/e3 with the body
// n=3.
TEST_F(HttpRequestDataHelperTest, StatisticsSinkKeepsRequestsInOrder) {
  UpdateServiceProcess service(Root());
  for (int i = 0; i < 12; ++i) {
    http_request_data_helper helper;
    const std::string url = service.Url("/stats/e" + std::to_string(i) + "?n=" + std::to_string(i));
    ASSERT_TRUE(helper.Start(url, i % 2 == 0 ? get : post, 0));
    ASSERT_TRUE(helper.wait(kWaitMs));
  }
  const auto records = service.ReadStatistics();
  ASSERT_EQ(records.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    if (i % 2 == 0) {
      EXPECT_EQ(records[i].method + " " + records[i].target, "GET /stats/e" + n + "?n=" + n);
    } else {
      EXPECT_EQ(records[i].method + " " + records[i].target + " " + records[i].body, "POST /stats/e" + n + " n=" + n);
    }
  }
}

TEST_F(HttpRequestDataHelperTest, UnexpectedStatusIsTheError) {
  UpdateServiceProcess service(Root(), {"--fail-status", "500"});
  http_request_data_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, 20));
  ASSERT_TRUE(helper.wait(kWaitMs));
  EXPECT_EQ(Detail(helper.getError()), "Unexpected http server response code(500).");
  // Kept in a variable so that the pointer GetName returns stays valid while it is compared.
  const auto error = helper.getError();
  EXPECT_NE(error.get(), helper.getError().get());  // a copy each time
  EXPECT_STREQ(error->GetName(), L"http request error");
}

// A silent server, and one that drips a few bytes a second under the floor the
// request asks for (its low-speed time counts while it is slower than that).
TEST_F(HttpRequestDataHelperTest, StalledServerIsGivenUpWithinItsLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::int32_t timeout;
    long lowSpeedTime;
    std::int64_t lowSpeedBytes;
    std::string error;
  };
  // A timeout of 0 leaves only the low-speed rule, and a floor of 0 means the default of 1 byte a
  // second, as the expected text shows. The last row's 4 bytes a second are above that default but
  // below 100, so only the request's own floor can end it.
  const Case cases[] = {
      {"time limit", {"--stall"}, 1, 60, 0,
       "Inner libCurl error(28): \"Deadline passed: no whole reply within 1 seconds. "},
      {"low-speed limit", {"--stall"}, 0, 1, 0, "Inner libCurl error(28): \"Operation too slow. Less than 1 bytes/sec. "},
      {"a drip under the floor", {"--endless", "--rate", "4"}, 0, 1, 100,
       "Inner libCurl error(28): \"Operation too slow. Less than 100 bytes/sec. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.faults);
    // The low-speed time is fixed when the helper is built, whereas the floor is passed with each
    // Start.
    http_request_data_helper helper({.low_speed_time = c.lowSpeedTime});
    ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, c.timeout, 0, c.lowSpeedBytes));
    EXPECT_TRUE(helper.wait(10000));
    // rfind from position 0 finds the text only at the start, so the rest of the detail is left
    // open.
    EXPECT_EQ(Detail(helper.getError()).rfind(c.error, 0), 0u) << Detail(helper.getError());
    EXPECT_TRUE(helper.endedByTime());
  }
}

// The wake-up an owner waits for instead of polling: once per transfer, however it
// ended, and the helper is idle for the owner it wakes.
TEST_F(HttpRequestDataHelperTest, TheWakeUpComesOnceTheTransferHasEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::int32_t timeout;
    std::string error;  // the start of the error's detail; empty for none
  };
  const Case cases[] = {
      {"an answer", {}, 0, ""},
      {"an unexpected status", {"--fail-status", "500"}, 0, "Unexpected http server response code(500)."},
      {"a deadline passed", {"--stall"}, 1, "Inner libCurl error(28)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.faults);
    http_request_data_helper helper;
    std::atomic<int> wakes{0};
    std::promise<void> woken;
    // Set before Start, so that even a very short transfer finds it. A promise accepts one value
    // only; a second wake must therefore only be counted, or set_value would throw.
    helper.setWake([&] {
      if (wakes.fetch_add(1) == 0) woken.set_value();
    });
    ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, c.timeout));
    ASSERT_EQ(woken.get_future().wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    // The helper has to be idle before it wakes its owner, who may want to read the result or
    // start again at once.
    EXPECT_TRUE(helper.isIdle());
    EXPECT_EQ(Detail(helper.getError()).rfind(c.error, 0), 0u) << Detail(helper.getError());
    if (c.error.empty()) {
      EXPECT_EQ(helper.read(nullptr, 0, 0), answer.size());
    }
    EXPECT_EQ(wakes.load(), 1);
  }
}

// Its owner may be gone by the time a released helper's transfer ends.
TEST_F(HttpRequestDataHelperTest, AReleasedHelperWakesNobody) {
  UpdateServiceProcess service(Root(), {"--stall"});
  const auto deleted = std::make_shared<std::atomic<bool>>(false);
  const auto wakes = std::make_shared<std::atomic<int>>(0);
  auto helper = std::make_unique<WatchedHelper>(deleted);
  // The counter is captured by value of its shared pointer, so the callback never depends on the
  // test's own variables.
  helper->setWake([wakes] { ++*wakes; });
  ASSERT_TRUE(helper->Start(service.Url("/answer.xml"), get, 0));
  // Makes sure the release meets a running transfer and not one that has yet to begin.
  ASSERT_TRUE(qx::test::WaitFor([&helper] { return helper->underWay.load(); }));
  http_request_helper::release(std::move(helper), 0);
  // The deletion comes after the transfer's end, so a wake that was going to happen would have
  // been counted by now.
  ASSERT_TRUE(qx::test::WaitFor([&deleted] { return deleted->load(); }));
  EXPECT_EQ(wakes->load(), 0);
}

// The server sends nothing, so the stop can be noticed only in a progress call. That call aborts
// the transfer, which libcurl reports as code 42, aborted by a callback.
TEST_F(HttpRequestDataHelperTest, StopEndsATransferOnASilentServer) {
  UpdateServiceProcess service(Root(), {"--stall"});
  WatchedHelper helper;
  ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, 0));
  ASSERT_TRUE(qx::test::WaitFor([&] { return helper.underWay.load(); }));
  EXPECT_FALSE(helper.isIdle());
  // Returns only when the transfer is over, which is why the helper can be asked for its state
  // right after it.
  helper.stop(true);
  EXPECT_TRUE(helper.isIdle());
  EXPECT_EQ(Detail(helper.getError()).rfind("Inner libCurl error(42)", 0), 0u) << Detail(helper.getError());
}

TEST_F(HttpRequestDataHelperTest, ReleaseOfABusyHelperReturnsAtOnce) {
  UpdateServiceProcess service(Root(), {"--stall"});
  const auto deleted = std::make_shared<std::atomic<bool>>(false);
  auto helper = std::make_unique<WatchedHelper>(deleted);
  ASSERT_TRUE(helper->Start(service.Url("/answer.xml"), get, 0));
  ASSERT_TRUE(qx::test::WaitFor([&helper] { return helper->underWay.load(); }));
  // The stalled transfer never ends while the service runs: a release that waited
  // for it would not come back. Stopping the service then lets it end.
  auto released = std::async(std::launch::async, [owned = std::move(helper)]() mutable {
    http_request_helper::release(std::move(owned), 100);
  });
  const bool returned = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The destructor of a future from std::async waits for its task, so a release that hangs would
  // hold the test here for good unless the stall is lifted first.
  if (!returned) service.Stop(std::chrono::seconds(10));
  EXPECT_TRUE(returned);
  // The worker sees the stop at its next progress call and is joined.
  EXPECT_TRUE(qx::test::WaitFor([&deleted] { return deleted->load(); }));
}

TEST_F(HttpRequestDataHelperTest, ReleaseOfAnIdleHelperDeletesIt) {
  UpdateServiceProcess service(Root());
  const auto deleted = std::make_shared<std::atomic<bool>>(false);
  auto helper = std::make_unique<WatchedHelper>(deleted);
  ASSERT_TRUE(helper->Start(service.Url("/answer.xml"), get, 0));
  ASSERT_TRUE(helper->wait(kWaitMs));
  http_request_helper::release(std::move(helper), 100);
  // Read without waiting: an idle helper has to be deleted before release returns.
  EXPECT_TRUE(*deleted);
}

}  // namespace
