#include "Stats/stats_storage_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Stats/ShutdownWatch.h"
#include "Stats/StatsTestSupport.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::test::UpdateServiceProcess;
using qx::test::WaitForRecords;
using stats::HttpStorage;
using Clock = std::chrono::steady_clock;

bool WaitForNoRequests() {
  return qx::test::WaitFor([] { return HttpStorage::CountRunningRequests() == 0; });
}

class HttpStorageTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForNoRequests()); }
  qx::test::TempDir dir;
};

TEST_F(HttpStorageTest, TheDocumentArrivesByteForByte) {
  UpdateServiceProcess service(dir.Path());
  // UTF-8 goes through as it is, not re-read through a code page.
  const std::string document = "<?xml version=\"1.0\"?>\n<a name=\"\xC3\xBCn\xC3\xAF \xE6\x97\xA5\">x &amp; y</a>";
  HttpStorage(service.Url("/stats/")).Store(document);
  const auto records = WaitForRecords(service, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].method, "POST");
  EXPECT_EQ(records[0].target, "/stats/");
  EXPECT_EQ(records[0].body, document);
}

TEST_F(HttpStorageTest, AnEmptyUrlSendsNothing) {
  HttpStorage storage("");
  EXPECT_FALSE(storage.HttpSend(qx::http::INET_VERB_POST, L"<a/>"));
  EXPECT_EQ(HttpStorage::CountRunningRequests(), 0u);
}

TEST_F(HttpStorageTest, NobodyWaitsForASilentServerButTheBoundedEnd) {
  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--stall"});
  auto storage = std::make_unique<HttpStorage>(service.Url("/stats/"));
  storage->Store("<report/>");
  const auto dropped = Clock::now();
  storage.reset();
  // Far below the transfer's own 120 s limit: the storage does not wait for its request.
  EXPECT_LT(Clock::now() - dropped, std::chrono::seconds(30));
  EXPECT_EQ(HttpStorage::CountRunningRequests(), 1u);

  qx::test::ManualTicks ticks;
  const auto start = Clock::now();
  HttpStorage::BeginShutdown();
  ticks.Advance(stats::ShutdownWatch::kAbortSeconds * 1000);  // the shut-down's abort is due
  // Aborted at its next progress call, long before the transfer's own 120 s.
  EXPECT_TRUE(HttpStorage::FinishShutdown(start + std::chrono::seconds(30)));
  EXPECT_EQ(HttpStorage::CountRunningRequests(), 0u);
}

TEST_F(HttpStorageTest, RequestsAfterAShutdownHaveAClockOfTheirOwn) {
  qx::test::FastTicks fast(10);
  HttpStorage::BeginShutdown();
  HttpStorage::FinishShutdown(Clock::now());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the old shut-down is 4 s old

  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--stall"});
  HttpStorage(service.Url("/stats/")).Store("<waiting/>");
  ASSERT_TRUE(qx::test::WaitFor([&service] { return !service.ReadRequests().empty(); }));
  // A while on the fast clock, as long as the old shut-down's limit: not aborted by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(HttpStorage::CountRunningRequests(), 1u);

  HttpStorage::BeginShutdown();
  EXPECT_TRUE(HttpStorage::FinishShutdown(Clock::now() + std::chrono::seconds(4)));
}

}  // namespace
