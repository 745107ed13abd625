#include "Http/qxHttpRequestDataHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Http/qxCurlHttpRequest.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using namespace qx::http;
using qx::test::UpdateServiceProcess;
using Clock = std::chrono::steady_clock;

std::string Detail(const std::shared_ptr<qx::Alert>& error) {
  return error ? qx::String(error->GetDetail()).ToUtf8() : std::string();
}

// Tells when it is finally deleted, wherever that happens.
class WatchedHelper : public http_request_data_helper {
 public:
  explicit WatchedHelper(std::atomic<bool>& deleted) : pvt_deleted(deleted) {}
  ~WatchedHelper() override {
    stop(true);
    pvt_deleted = true;
  }

 private:
  std::atomic<bool>& pvt_deleted;
};

bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!flag && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag;
}

class HttpRequestDataHelperTest : public ::testing::Test {
 protected:
  HttpRequestDataHelperTest() { dir.WriteFile("root/answer.xml", answer); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  qx::test::TempDir dir;
  const std::string answer = qx::test::PatternBytes(5000, 3);
};

TEST_F(HttpRequestDataHelperTest, CollectsTheBodyInPieces) {
  UpdateServiceProcess service(Root(), {"--rate", "50000"});
  http_request_data_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, 0));
  EXPECT_FALSE(helper.Start(service.Url("/answer.xml"), get, 0));
  EXPECT_TRUE(helper.wait(-1));
  EXPECT_EQ(helper.getError(), nullptr) << Detail(helper.getError());
  ASSERT_EQ(helper.read(nullptr, 0, 0), answer.size());
  std::string body(answer.size(), '\0');
  // Read in two parts, as an owner may.
  EXPECT_EQ(helper.read(body.data(), 3000, 0), 3000u);
  EXPECT_EQ(helper.read(body.data() + 3000, 9999, 3000), 2000u);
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
  const std::pair<const char*, std::int32_t> requests[] = {{"/stats/a?x=1&&=y&z", post}, {"/stats/b?q=1", get}};
  for (const auto& [url, kind] : requests) {
    http_request_data_helper helper;
    ASSERT_TRUE(helper.Start(service.Url(url), kind, 0));
    helper.wait(-1);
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

TEST_F(HttpRequestDataHelperTest, StatisticsSinkKeepsRequestsInOrder) {
  UpdateServiceProcess service(Root());
  for (int i = 0; i < 12; ++i) {
    http_request_data_helper helper;
    const std::string url = service.Url("/stats/e" + std::to_string(i) + "?n=" + std::to_string(i));
    ASSERT_TRUE(helper.Start(url, i % 2 == 0 ? get : post, 0));
    helper.wait(-1);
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
  helper.wait(-1);
  EXPECT_EQ(Detail(helper.getError()), "Unexpected http server response code(500).");
  const auto error = helper.getError();
  EXPECT_NE(error.get(), helper.getError().get());  // a copy each time
  EXPECT_STREQ(error->GetName(), L"http request error");
}

TEST_F(HttpRequestDataHelperTest, StalledServerIsGivenUpWithinItsLimits) {
  UpdateServiceProcess service(Root(), {"--stall"});
  struct Case {
    const char* name;
    std::int32_t timeout;
    long lowSpeedTime;
    std::string error;
  };
  const Case cases[] = {
      {"time limit", 1, 0,
       "Inner libCurl error(28): \"Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds. "},
      {"low-speed limit", 0, 1, "Inner libCurl error(28): \"Operation too slow. Less than 1 bytes/sec. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curl_http_request::setLowSpeedTimeForTesting(c.lowSpeedTime);
    http_request_data_helper helper;
    ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, c.timeout));
    EXPECT_TRUE(helper.wait(10000));
    EXPECT_EQ(Detail(helper.getError()).rfind(c.error, 0), 0u) << Detail(helper.getError());
  }
  curl_http_request::setLowSpeedTimeForTesting(0);
}

TEST_F(HttpRequestDataHelperTest, StopEndsATransferOnASilentServer) {
  UpdateServiceProcess service(Root(), {"--stall"});
  http_request_data_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/answer.xml"), get, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(helper.isIdle());
  helper.stop(true);
  EXPECT_TRUE(helper.isIdle());
  EXPECT_EQ(Detail(helper.getError()).rfind("Inner libCurl error(42)", 0), 0u) << Detail(helper.getError());
}

TEST_F(HttpRequestDataHelperTest, ReleaseOfABusyHelperReturnsAtOnce) {
  UpdateServiceProcess service(Root(), {"--stall"});
  std::atomic<bool> deleted{false};
  auto* helper = new WatchedHelper(deleted);
  ASSERT_TRUE(helper->Start(service.Url("/answer.xml"), get, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  helper->release(100);
  const auto took = Clock::now() - start;
  // The stalled transfer never ends; the bound tells "waited its 100 ms" from
  // "waited for the transfer" with room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // The worker sees the stop at its next progress call and is joined.
  EXPECT_TRUE(WaitFor(deleted, std::chrono::seconds(5)));
}

TEST_F(HttpRequestDataHelperTest, ReleaseOfAnIdleHelperDeletesIt) {
  UpdateServiceProcess service(Root());
  std::atomic<bool> deleted{false};
  auto* helper = new WatchedHelper(deleted);
  ASSERT_TRUE(helper->Start(service.Url("/answer.xml"), get, 0));
  helper->wait(-1);
  helper->release(100);
  EXPECT_TRUE(deleted);
}

}  // namespace
