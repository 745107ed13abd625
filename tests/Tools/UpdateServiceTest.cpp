/*
 * Starts the update service as a child process and talks to it over loopback HTTP, comparing its
 * answers with a 100-byte file written before each test. Options given at the start choose the
 * faults: failing statuses, cut or slowed bodies, altered bytes, closed connections. Most requests
 * go through Fetch; tests that need one connection kept or dropped drive curl or sockets
 * themselves. What the service saw is read back from its request log and its statistics. Fault
 * counters and connection counts belong to one process, so tests that depend on them start their
 * own.
 */
#include <gtest/gtest.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/process.hpp>
#include <chrono>
#include <fstream>

#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"
#include "Tools/Fetch.h"

namespace {

using qx::test::Fetch;
using qx::test::Reply;
using qx::test::UpdateServiceProcess;

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.WriteFile("root/f.bin", content); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  qx::test::TempDir dir;
  // The numbers in the tables below rest on this length of 100: the last offset is 99, and a body
  // short by 10 has 90 bytes. Changing it means reworking them.
  const std::string content = qx::test::PatternBytes(100);
};

TEST_F(UpdateServiceTest, ServesFilesAndRanges) {
  UpdateServiceProcess service(Root());
  struct Case {
    const char* path;
    const char* range;
    bool head;
    long status;
    std::string body;
    const char* contentRange;
  };
  // An end past the file is clipped to 99, and bytes=-5 means the last five bytes, 95 to 99. A
  // start at 100 has nothing to send, hence 416 with the size alone. Several ranges at once are
  // answered with the whole file and 200. The query plays no part in finding the file, an escaped
  // dot is decoded, and a target with a parent step is refused before any lookup result shows.
  const Case cases[] = {
      {"/f.bin", "", false, 200, content, ""},
      {"/f.bin?x=1&y=2", "", false, 200, content, ""},
      {"/f.bin", "bytes=10-", false, 206, content.substr(10), "bytes 10-99/100"},
      {"/f.bin", "bytes=10-19", false, 206, content.substr(10, 10), "bytes 10-19/100"},
      {"/f.bin", "bytes=95-500", false, 206, content.substr(95), "bytes 95-99/100"},
      {"/f.bin", "bytes=-5", false, 206, content.substr(95), "bytes 95-99/100"},
      {"/f.bin", "bytes=99-", false, 206, content.substr(99), "bytes 99-99/100"},
      {"/f.bin", "bytes=100-", false, 416, "", "bytes */100"},
      {"/f.bin", "bytes=0-1,5-6", false, 200, content, ""},
      {"/f.bin", "", true, 200, "", ""},
      {"/missing.bin", "", false, 404, "not found\n", ""},
      {"/root/../f.bin", "", false, 400, "bad request target\n", ""},
      {"/f%2ebin", "", false, 200, content, ""},
  };
  // One service does for all rows, since without faults no answer depends on an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.range);
    const Reply reply = Fetch(service.Url(c.path), c.range, c.head);
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.contentRange, c.contentRange);
  }
  // A HEAD answer has no body but still declares the full length.
  EXPECT_EQ(Fetch(service.Url("/f.bin"), "", true).contentLength, 100);
}

TEST_F(UpdateServiceTest, TorrentFilesAndWebSeedRequestsWithTheirQuery) {
  dir.WriteFile("root/v/volume.qxpkg.001.torrent", "d4:infod6:lengthi100eee");
  UpdateServiceProcess service(Root());
  const Reply torrent = Fetch(service.Url("/v/volume.qxpkg.001.torrent"));
  EXPECT_EQ(torrent.status, 200);
  EXPECT_EQ(torrent.contentType, "application/x-bittorrent");
  EXPECT_EQ(torrent.body, "d4:infod6:lengthi100eee");
  // The type follows the file: the .torrent above gets its own, this one the general binary type.
  EXPECT_EQ(Fetch(service.Url("/f.bin")).contentType, "application/octet-stream");
  // A numbered web seed asks for the file with its number in the query.
  const Reply range = Fetch(service.Url("/f.bin?seed=3"), "bytes=10-19");
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, content.substr(10, 10));
}

TEST_F(UpdateServiceTest, EmptyFileHasNoSatisfiableRange) {
  dir.WriteFile("root/empty", "");
  UpdateServiceProcess service(Root());
  EXPECT_EQ(Fetch(service.Url("/empty")).status, 200);
  // In an empty file even offset 0 lies past the end, so an open range from 0 gets 416, while the
  // plain request above succeeds.
  const Reply reply = Fetch(service.Url("/empty"), "bytes=0-");
  EXPECT_EQ(reply.status, 416);
  EXPECT_EQ(reply.contentRange, "bytes */0");
}

TEST_F(UpdateServiceTest, FaultsChosenPerRun) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* path;
    const char* range;
    // Curl's own verdict, kept apart from the status: a cut body comes with a good 200 and
    // CURLE_PARTIAL_FILE.
    CURLcode result;
    long status;
    std::string body;
  };
  // Drops count bytes sent, not file offsets: 30 bytes of a range from 50 are offsets 50 to 79. A
  // drop leaves the declared length alone, so curl reports a partial file; a short body declares
  // its reduced length, so curl is content. A delta of 10 declares 110 for 100 bytes, and one of
  // -10 makes curl stop at 90. Taking 10 from the five bytes of 50-54 gives an empty body, not a
  // negative length. Status 0 means no status line came in time.
  const Case cases[] = {
      {"fail status", {"--fail-status", "503"}, "/f.bin", "", CURLE_OK, 503, "fault\n"},
      {"drop", {"--drop-after", "30"}, "/f.bin", "", CURLE_PARTIAL_FILE, 200, content.substr(0, 30)},
      {"drop in a range", {"--drop-after", "30"}, "/f.bin", "bytes=50-", CURLE_PARTIAL_FILE, 206,
       content.substr(50, 30)},
      {"ignore range", {"--ignore-range"}, "/f.bin", "bytes=50-", CURLE_OK, 200, content},
      {"length too long", {"--length-delta", "10"}, "/f.bin", "", CURLE_PARTIAL_FILE, 200, content},
      {"length too short", {"--length-delta", "-10"}, "/f.bin", "", CURLE_OK, 200, content.substr(0, 90)},
      {"no length", {"--no-length"}, "/f.bin", "", CURLE_OK, 200, content},
      {"short body", {"--short-body", "10"}, "/f.bin", "", CURLE_OK, 200, content.substr(0, 90)},
      {"short body in a range", {"--short-body", "10"}, "/f.bin", "bytes=50-", CURLE_OK, 206, content.substr(50, 40)},
      {"short body of a small range", {"--short-body", "10"}, "/f.bin", "bytes=50-54", CURLE_OK, 206, ""},
      {"drop, then held open", {"--drop-after", "30", "--drop-hold"}, "/f.bin", "", CURLE_OPERATION_TIMEDOUT, 200,
       content.substr(0, 30)},
      {"slow", {"--rate", "1000"}, "/f.bin", "", CURLE_OK, 200, content},
      {"stall", {"--stall"}, "/f.bin", "", CURLE_OPERATION_TIMEDOUT, 0, ""},
      // The answer comes after the client's second is over.
      {"delay", {"--delay", "5000"}, "/f.bin", "", CURLE_OPERATION_TIMEDOUT, 0, ""},
      {"other method's delay", {"--fault-method", "HEAD", "--delay", "5000"}, "/f.bin", "", CURLE_OK, 200, content},
      {"other prefix", {"--fault-prefix", "/faulty/", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 200, content},
      {"its suffix", {"--fault-suffix", ".bin", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 500, "fault\n"},
      {"other suffix", {"--fault-suffix", ".torrent", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 200, content},
      {"its method", {"--fault-method", "GET", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 500, "fault\n"},
      {"other method", {"--fault-method", "HEAD", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 200, content},
      {"web seeds' faults, a plain request", {"--fault-web-seeds", "--fail-status", "500"}, "/f.bin", "", CURLE_OK, 200,
       content},
      {"web seeds' faults, a web seed", {"--fault-web-seeds", "--fail-status", "500"}, "/f.bin?seed=1", "", CURLE_OK, 500,
       "fault\n"},
      {"statistics are fault-free", {"--fail-status", "500"}, "/stats/x?a=1", "", CURLE_OK, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are fixed when the process starts, so each row needs a service of its own.
    UpdateServiceProcess service(Root(), c.options);
    // The final 1 is the client's time limit in seconds. It ends the stalled, delayed and
    // held-open rows; the slow row has to finish within it.
    const Reply reply = Fetch(service.Url(c.path), c.range, false, false, 1);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
}

// The file's bytes from first on, with every byte whose offset is every-1 modulo
// every flipped.
std::string Corrupted(const std::string& bytes, std::size_t first, std::size_t every) {
  std::string result = bytes.substr(first);
  for (std::size_t i = 0; i < result.size(); ++i) {
    // The offset counted is the one in the file, not in the slice, so a range carries the same
    // altered bytes as the whole file. With every 7 these are 6, 13, 20 and so on; a slice from 10
    // has its first at i = 3. Inverting all bits makes sure that the byte differs.
    if ((first + i) % every == every - 1) result[i] = static_cast<char>(~result[i]);
  }
  return result;
}

// Only web seeds get altered bytes: a numbered copy of an address (seed=, _idx=), or
// a libtorrent client, which names itself in the first request of its connection
// only. Plain downloads of the same file stay right. The fault query narrows the
// faults to one copy.
TEST_F(UpdateServiceTest, CorruptsTheAnswersToWebSeedsOnly) {
  // The unaltered rows include near misses: seeds and x_idx merely contain the names that mark a
  // copy, and _idx=10 begins with the pair _idx=1 without being it. Names and pairs must therefore
  // match whole.
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* path;
    const char* range;
    const char* agent;
    bool altered;
  } cases[] = {
      {"numbered copy, range", {}, "/f.bin?seed=2", "bytes=10-39", "", true},
      {"answer's copy, whole file", {}, "/f.bin?x=1&_idx=3", "", "", true},
      {"libtorrent without a query", {}, "/f.bin", "bytes=50-", "qx::ptp::Torrents/1.1 libtorrent/0.16.19.0", true},
      {"plain download", {}, "/f.bin", "bytes=10-", "", false},
      {"another query", {}, "/f.bin?seeds=1&x_idx=2", "", "", false},
      {"the copy the faults name", {"--fault-query", "_idx=1"}, "/f.bin?_idx=1", "", "", true},
      {"another copy", {"--fault-query", "_idx=1"}, "/f.bin?_idx=10", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row adds its options to this common fault, so rows with an empty list still run with
    // corruption on.
    std::vector<std::string> options = {"--corrupt-every", "7"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    UpdateServiceProcess service(Root(), options);
    const Reply reply = Fetch(service.Url(c.path), c.range, false, false, 10, c.agent);
    // Skips the six characters of "bytes="; stoul then stops at the dash, so "10-39" gives 10.
    const std::size_t first = std::string(c.range).empty() ? 0 : std::stoul(std::string(c.range).substr(6));
    // Only one row has a range with an end; the others run to offset 99. Another bounded range in
    // the table needs its end added here.
    const std::size_t last = std::string(c.range) == "bytes=10-39" ? 39 : content.size() - 1;
    const std::string expected = c.altered ? Corrupted(content, first, 7) : content.substr(first);
    // Both ends are inclusive, hence the + 1: 39 - 10 + 1 is 30 bytes.
    EXPECT_EQ(reply.body, expected.substr(0, last - first + 1));
  }
}

TEST_F(UpdateServiceTest, AClientThatNamedItselfLibtorrentKeepsGettingWebSeedAnswersOnItsConnection) {
  UpdateServiceProcess service(Root(), {"--corrupt-every", "7"});
  // One handle for both requests: curl keeps the connection in the handle and takes it again for
  // the next transfer.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, service.Url("/f.bin").c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &qx::test::Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "libtorrent/2.0.8.0");
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  // The same connection, without the name.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, nullptr);
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  long connections = -1;
  // Counts the connections opened for the latest transfer alone. Zero proves that the second
  // request went over the first one's connection, without which the test would show nothing. It
  // must be read before the handle is cleaned up.
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connections);
  curl_easy_cleanup(curl);
  EXPECT_EQ(connections, 0);
  // Both answers were collected into the same string, so it holds two altered copies one after the
  // other.
  EXPECT_EQ(body, Corrupted(content, 0, 7) + Corrupted(content, 0, 7));
  // A new connection that never gave the name gets the true bytes: the mark belongs to the
  // connection, not to the service as a whole.
  EXPECT_EQ(Fetch(service.Url("/f.bin")).body, content);
}

TEST_F(UpdateServiceTest, AFailureSaysWhenToComeBackOnlyWhenAsked) {
  const struct {
    std::vector<std::string> options;
    const char* retryAfter;
  } cases[] = {
      {{"--fail-status", "503", "--retry-after", "3600"}, "3600"},
      {{"--fail-status", "429", "--retry-after", "0"}, "0"},
      {{"--fail-status", "503"}, ""},
  };
  for (const auto& c : cases) {
    // The second option doubles as label and expected status, so each row has to begin with
    // --fail-status and its value.
    SCOPED_TRACE(c.options[1]);
    UpdateServiceProcess service(Root(), c.options);
    const Reply reply = Fetch(service.Url("/f.bin"));
    EXPECT_EQ(reply.status, std::stol(c.options[1]));
    // A value of 0 is still sent as "0"; an empty string stands for no such header.
    EXPECT_EQ(reply.retryAfter, c.retryAfter);
  }
}

// A short body is an answer that keeps to its own length: the connection carries the
// next request, which is short alike.
TEST_F(UpdateServiceTest, AShortBodyKeepsTheConnection) {
  UpdateServiceProcess service(Root(), {"--short-body", "10"});
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, service.Url("/f.bin").c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &qx::test::Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  long connections = -1;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connections);
  curl_easy_cleanup(curl);
  // The second transfer opened no connection. Had the service declared 100 bytes and sent 90, curl
  // could not have gone on with this one.
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(body, content.substr(0, 90) + content.substr(0, 90));
}

TEST_F(UpdateServiceTest, AShiftedRangeSendsTheBytesAskedForUnderAnotherContentRange) {
  // The shift moves both ends of the stated range, 50 - 7 = 43 and 59 - 7 = 52, while the body
  // still starts at offset 50. Only a client that compares the header with its request can notice.
  UpdateServiceProcess service(Root(), {"--range-shift", "-7"});
  const Reply reply = Fetch(service.Url("/f.bin"), "bytes=50-59");
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.contentRange, "bytes 43-52/100");
  EXPECT_EQ(reply.body, content.substr(50, 10));
  // A whole answer has no range to shift.
  EXPECT_EQ(Fetch(service.Url("/f.bin")).contentRange, "");
}

TEST_F(UpdateServiceTest, CountedFaultsEnd) {
  // The two faults follow each other: the failing answers use up their count of two first and
  // leave the drop for the third request, which is cut after 10 bytes. The fourth finds no fault
  // left. The order of the requests is therefore part of the test.
  UpdateServiceProcess service(Root(), {"--fail-status", "500", "--fail-first", "2", "--drop-after", "10"});
  EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 500);
  EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 500);
  const Reply dropped = Fetch(service.Url("/f.bin"));
  EXPECT_EQ(dropped.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(dropped.body, content.substr(0, 10));
  const Reply whole = Fetch(service.Url("/f.bin"));
  EXPECT_EQ(whole.result, CURLE_OK);
  EXPECT_EQ(whole.body, content);
}

TEST_F(UpdateServiceTest, RedirectsKeepTheRestAndTheQuery) {
  // The option is a pair of prefixes split at the equals sign: /old/ is replaced by / and what
  // follows is kept, query included.
  UpdateServiceProcess service(Root(), {"--redirect", "/old/=/"});
  // Redirects are not followed here, so that the 302 and its Location can be seen; the fourth
  // argument below turns following on.
  const Reply moved = Fetch(service.Url("/old/f.bin?k=v"));
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.location, "/f.bin?k=v");
  EXPECT_EQ(Fetch(service.Url("/old/f.bin"), "", false, true).body, content);
}

TEST_F(UpdateServiceTest, ConfigFileHoldsTheSameOptions) {
  // Option names stand without their dashes, the value comes after an equals sign or a space, and
  // lines with # are comments. Both spellings have to work: the second request succeeds only if
  // fail-first was read as 1.
  const std::wstring config = dir.WriteFile("service.conf", "# faults\nfail-status = 503\nfail-first 1\n");
  UpdateServiceProcess service(Root(), {"--config", (dir.Path() / "service.conf").string()});
  EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 503);
  EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 200);
}

TEST_F(UpdateServiceTest, StatisticsSinkKeepsArrivalOrder) {
  UpdateServiceProcess service(Root());
  // Each Fetch returns before the next begins, so the order of arrival is certain and can be
  // compared by index.
  for (int i = 0; i < 5; ++i) Fetch(service.Url("/stats/event?n=" + std::to_string(i)));
  const auto records = service.ReadStatistics();
  ASSERT_EQ(records.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].method, "GET");
    EXPECT_EQ(records[i].target, "/stats/event?n=" + std::to_string(i));
  }
}

// Every request is logged as it arrives, with its Range, faulty answers and statistics included.
TEST_F(UpdateServiceTest, RequestLogKeepsEveryRequestWithItsRange) {
  UpdateServiceProcess service(Root(), {"--fail-status", "500", "--fail-first", "1"});
  EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 500);
  EXPECT_EQ(Fetch(service.Url("/f.bin?seed=1"), "bytes=10-").status, 206);
  EXPECT_EQ(Fetch(service.Url("/stats/event"), "", true).status, 200);
  const auto requests = service.ReadRequests();
  ASSERT_EQ(requests.size(), 3u);
  // A dash in the log stands for a request without a Range header.
  const std::vector<std::array<std::string, 3>> expected = {
      {"GET", "/f.bin", "-"}, {"GET", "/f.bin?seed=1", "bytes=10-"}, {"HEAD", "/stats/event", "-"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].method, expected[i][0]) << i;
    EXPECT_EQ(requests[i].target, expected[i][1]) << i;
    EXPECT_EQ(requests[i].range, expected[i][2]) << i;
  }
}

// Each request names its connection and the connections open when it came; the
// service's last line gives the most it held open at once.
TEST_F(UpdateServiceTest, CountsTheConnectionsItHoldsOpen) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  UpdateServiceProcess service(Root());
  asio::io_context io;
  // Declared after the io_context so that the sockets are destroyed before it, as Asio requires.
  std::vector<asio::ip::tcp::socket> sockets;
  for (int i = 0; i < 3; ++i) {
    sockets.emplace_back(io);
    sockets.back().connect({asio::ip::make_address("127.0.0.1"), service.Port()});
  }
  // Two rounds of requests on every connection, each answered before the next:
  // by the second round all three have been served once and none is closed.
  for (int round = 0; round < 2; ++round) {
    for (auto& socket : sockets) {
      // Version 11 is HTTP/1.1, where a connection stays open unless one side says otherwise; the
      // second round depends on that.
      http::request<http::empty_body> request{http::verb::get, "/f.bin", 11};
      request.set(http::field::host, "127.0.0.1");
      http::write(socket, request);
      // A fresh buffer for each answer loses nothing, because the next request is sent only after
      // this answer has been read whole.
      boost::beast::flat_buffer buffer;
      http::response<http::string_body> answer;
      http::read(socket, buffer, answer);
      ASSERT_EQ(answer.body(), content);
    }
  }
  for (auto& socket : sockets) socket.close();
  const auto requests = service.ReadRequests();
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The sockets are served in the same order in both rounds, so entries i and i + 3 came over
    // the same one. The open count is checked for the second round only, when all three are sure
    // to be connected.
    EXPECT_EQ(requests[i].connection, requests[i + 3].connection);
    EXPECT_EQ(requests[i + 3].open, 3);
    EXPECT_EQ(requests[i + 3].range, "-");
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(requests[i].connection, requests[j].connection);
  }
  // The service has to end first, since the highest count stands in its last line of output.
  ASSERT_TRUE(service.Stop(std::chrono::seconds(10)));
  EXPECT_EQ(service.MostConnections(), 3);
}

// A client that goes away while its answer waits (the delay before it, the pacing
// of a slow body) ends its connection at once, not when the wait is over.
TEST_F(UpdateServiceTest, AClientThatGoesAwayMidWaitIsNoLongerCounted) {
  namespace asio = boost::asio;
  // A body this large keeps the paced answer going far longer than the 20 seconds allowed below;
  // the 100-byte file would be over too soon.
  dir.WriteFile("root/slow/f.bin", qx::test::PatternBytes(1 << 20));
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"delay", {"--fault-prefix", "/slow/", "--delay", "600000"}},
      {"rate", {"--fault-prefix", "/slow/", "--rate", "1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.options);
    asio::io_context io;
    asio::ip::tcp::socket leaving(io);
    leaving.connect({asio::ip::make_address("127.0.0.1"), service.Port()});
    const std::string request = "GET /slow/f.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(leaving, asio::buffer(request));
    // Requests are logged on arrival, before the delay or the slow body is over. Waiting for the
    // entry makes sure that the client leaves during the wait and not before its request was seen.
    ASSERT_TRUE(qx::test::WaitFor([&] { return service.ReadRequests().size() == 1; }));
    leaving.close();
    // Each look is a request of its own, answered at once (outside the faults).
    EXPECT_TRUE(qx::test::WaitFor([&] {
      EXPECT_EQ(Fetch(service.Url("/f.bin")).status, 200);
      // The last entry is the look's own request, which counts its own connection. A count of 1
      // thus means that the abandoned one is gone.
      return service.ReadRequests().back().open == 1;
    }, std::chrono::seconds(20)));
  }
}

TEST_F(UpdateServiceTest, ClosedRequestsGetNoAnswerAndStatisticsSeeFaultsOnlyWhenAsked) {
  // The count covers requests open to faults only: the statistics request in between is answered
  // and leaves the second closing for the next file request. Curl reports GOT_NOTHING when a
  // connection ends without a single byte of answer.
  UpdateServiceProcess service(Root(), {"--close-first", "2"});
  EXPECT_EQ(Fetch(service.Url("/f.bin")).result, CURLE_GOT_NOTHING);
  EXPECT_EQ(Fetch(service.Url("/stats/free")).status, 200);  // not counted
  EXPECT_EQ(Fetch(service.Url("/f.bin")).result, CURLE_GOT_NOTHING);
  EXPECT_EQ(Fetch(service.Url("/f.bin")).body, content);

  // With this option statistics requests take part in the faults, so the first one uses up the
  // single closing.
  UpdateServiceProcess faulty(Root(), {"--stats-faults", "--close-first", "1"});
  EXPECT_EQ(Fetch(faulty.Url("/stats/a")).result, CURLE_GOT_NOTHING);
  EXPECT_EQ(Fetch(faulty.Url("/stats/b")).status, 200);
  const auto records = faulty.ReadStatistics();
  ASSERT_EQ(records.size(), 1u);  // a closed request never reaches the sink
  EXPECT_EQ(records[0].target, "/stats/b");
}

TEST_F(UpdateServiceTest, StopsWhenInputEndsOrTimeRunsOut) {
  UpdateServiceProcess byInput(Root());
  EXPECT_TRUE(byInput.Stop(std::chrono::seconds(5)));
  EXPECT_EQ(byInput.ExitCode(), 0);

  // Nothing asks this one to stop: its own time limit has to end it within the ten seconds.
  UpdateServiceProcess byTime(Root(), {"--time-limit", "1"});
  EXPECT_TRUE(byTime.WaitForExit(std::chrono::seconds(10)));
}

TEST_F(UpdateServiceTest, HelpListsEveryOption) {
  namespace bp = boost::process;
  bp::ipstream out;
  bp::child child(UpdateServiceProcess::ProgramPath(), "--help", bp::std_out > out);
  std::string text;
  // Reads to the end of the output before waiting for the exit. The other way round, a help text
  // larger than the pipe would block the child in its write and the test in its wait.
  for (std::string line; std::getline(out, line);) text += line + "\n";
  child.wait();
  EXPECT_EQ(child.exit_code(), 0);
  // The list is kept by hand, so a new option is covered only once its name is added here.
  for (const char* option : {"--root", "--port", "--config", "--time-limit", "--stats-prefix", "--stats-file",
                             "--fault-prefix", "--fault-suffix", "--fault-method", "--fail-status", "--fail-first", "--drop-after",
                             "--drop-first", "--stall", "--delay", "--close-first", "--stats-faults", "--rate", "--ignore-range",
                             "--length-delta", "--range-shift", "--no-length", "--redirect", "--corrupt-every",
                             "--fault-query", "--fault-web-seeds", "--retry-after", "--drop-hold", "--short-body"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

// A service that refuses to start shows as an exception from the constructor. The rows cover a
// port above 65535, an unknown name, a corruption step of 0, which no offset can be divided by, a
// fault query of two pairs where one is taken, and a root folder that doesn't exist.
TEST_F(UpdateServiceTest, RefusesBadOptions) {
  EXPECT_THROW(UpdateServiceProcess(Root(), {"--port", "70000"}), std::runtime_error);
  EXPECT_THROW(UpdateServiceProcess(Root(), {"--no-such-option"}), std::runtime_error);
  EXPECT_THROW(UpdateServiceProcess(Root(), {"--corrupt-every", "0"}), std::runtime_error);
  EXPECT_THROW(UpdateServiceProcess(Root(), {"--fault-query", "a=1&b=2"}), std::runtime_error);
  EXPECT_THROW(UpdateServiceProcess(dir.Path() / "missing"), std::runtime_error);
}

}  // namespace
