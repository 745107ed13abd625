/*
 * Drives qx::http::Request against a local update service process and checks the URL escaping
 * functions next to it. A test that sends something starts the service over a temporary folder,
 * with switches that make it stall, drip or leave out the length, then waits for the request and
 * compares what it reports. The callback writes into a Recorder while the test goes on, so the two
 * share it under a lock. The escaping tests at the end need neither service nor request.
 */
#include "Http/qxHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

using qx::http::INET_VERB;
using qx::http::Request;
using qx::test::UpdateServiceProcess;

// What a request reported through its callback.
struct Recorder {
  std::mutex lock;
  std::string states;  // one digit per call; runs of 5 kept as one
  std::string body;
  // Stays -1 if the response-info state is never reported, which keeps that apart from a reported
  // length of 0.
  std::int64_t lengthAtInfo = -1;
  std::int64_t abortAfter = -1;  // refuse the body once this much has come
  // Atomic, so a test can read it without taking the lock.
  std::atomic<int> calls{0};

  // The callback's return value steers the transfer: 1 lets it go on, 0 refuses it.
  std::int32_t Take(Request& request, const void* data, std::size_t size) {
    std::lock_guard guard(lock);
    ++calls;
    const char state = static_cast<char>('0' + request.GetState());
    // How many pieces a body arrives in varies from run to run, so calls 4, 5, 5, 5, 6 are written
    // as "456" and can be compared exactly.
    if (state != '5' || states.empty() || states.back() != '5') states += state;
    if (request.GetState() == Request::STATE_RESPONSE_INFO) lengthAtInfo = request.GetContentLength();
    if (data) body.append(static_cast<const char*>(data), size);
    // Checked after the append, so the piece that crosses the limit is still in body, which ends
    // up larger than abortAfter.
    if (abortAfter >= 0 && static_cast<std::int64_t>(body.size()) > abortAfter) return 0;
    return 1;
  }
  // The request says finished just before its last call; a test reading the
  // states waits for that call, not for the state.
  bool WaitLastCall() {
    // Each poll takes the lock because Take may be growing the string at that moment. The empty
    // check comes first, since back() on an empty string is undefined.
    return qx::test::WaitFor([this] {
      std::lock_guard guard(lock);
      return !states.empty() && states.back() == '0' + Request::STATE_FINISHED;
    });
  }
  // The callback holds a bare pointer to this Recorder. Declare the Recorder before the Request,
  // so that the request is destroyed first and can make no call into a dead object.
  Request::Callback Hook() {
    return [this](Request& request, const void* data, std::size_t size) { return Take(request, data, size); };
  }
};

// Looks at the request's state alone, so it also serves requests sent without a callback.
bool WaitFinished(const Request& request) {
  return qx::test::WaitFor([&request] { return request.GetState() == Request::STATE_FINISHED; });
}

class HttpRequestTest : public ::testing::Test {
 protected:
  // dir and content are declared further down but are members, so both are ready before this body
  // uses them.
  HttpRequestTest() {
    dir.WriteFile("root/f.bin", content);
    dir.WriteFile("root/empty", "");
  }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  qx::test::TempDir dir;
  // 100 * 1024 = 102400 bytes, the Content-Length that the HEAD test looks for.
  const std::string content = qx::test::PatternBytes(100 * 1024, 5);
};

TEST_F(HttpRequestTest, ReportsStatesInOrder) {
  UpdateServiceProcess service(Root(), {"--fault-prefix", "/nothing/", "--fail-status", "204"});
  struct Case {
    const char* name;
    const char* path;
    INET_VERB verb;
    const char* states;
    std::int32_t code;
    std::string body;
  };
  // A reply without a body brings just the final call, hence "6" instead of "456". Its expected
  // code is 200 in both such cases, also for the path under the 204 prefix.
  const Case cases[] = {
      {"body", "/f.bin", qx::http::INET_VERB_GET, "456", 200, content},
      {"404", "/missing", qx::http::INET_VERB_GET, "456", 404, "not found\n"},
      {"204", "/nothing/x", qx::http::INET_VERB_GET, "6", 200, ""},
      {"empty", "/empty", qx::http::INET_VERB_GET, "6", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    Request request(17);
    ASSERT_TRUE(request.Send(qx::String(service.Url(c.path).c_str()), c.verb, recorder.Hook()));
    ASSERT_TRUE(recorder.WaitLastCall());
    // A Request is good for one Send. The refused second one must also add no call, as the states
    // compared below show.
    EXPECT_FALSE(request.Send(qx::String(service.Url(c.path).c_str()), c.verb, recorder.Hook()));
    // Stop joins the request's thread, so the recorder can be read below without its lock.
    request.Stop();
    EXPECT_EQ(recorder.states, c.states);
    EXPECT_EQ(request.GetResponseCode(), c.code);
    EXPECT_EQ(request.GetResult(), CURLE_OK) << qx::String(request.GetErrorText()).ToUtf8();
    // EXPECT_EQ would print both bodies on a mismatch, up to 100 KiB of binary each.
    EXPECT_TRUE(recorder.body == c.body);
    EXPECT_EQ(request.GetId(), 17);
    qx::String address;
    std::int64_t duration = -1;
    std::int64_t received = -1;
    request.GetTransferInfo(address, duration, received);
    EXPECT_EQ(address, qx::String::Format(L"127.0.0.1:%d", static_cast<int>(service.Port())));
    EXPECT_GE(duration, 0);
    // Counts body bytes without the headers: 102400 for f.bin, 10 for "not found\n".
    EXPECT_EQ(received, static_cast<std::int64_t>(c.body.size()));
  }
}

TEST_F(HttpRequestTest, BodyWithoutLengthRunsUntilTheServerCloses) {
  UpdateServiceProcess service(Root(), {"--no-length"});
  Recorder recorder;
  Request request(1);
  ASSERT_TRUE(request.Send(qx::String(service.Url("/f.bin").c_str()), qx::http::INET_VERB_GET, recorder.Hook()));
  ASSERT_TRUE(WaitFinished(request));
  EXPECT_EQ(request.GetResult(), CURLE_OK);
  // An unknown length reads as 0, so a caller cannot take 0 to mean that no body will come.
  EXPECT_EQ(request.GetContentLength(), 0);
  EXPECT_TRUE(recorder.body == content);
}

TEST_F(HttpRequestTest, VerbsAndHeaders) {
  UpdateServiceProcess service(Root());
  for (const INET_VERB verb : {qx::http::INET_VERB_POST, qx::http::INET_VERB_GET}) {
    Request request(1);
    request.AddHeader(L"X-Extra: 1");
    ASSERT_TRUE(request.Send(qx::String(service.Url("/stats/verb").c_str()), verb, nullptr));
    ASSERT_TRUE(WaitFinished(request));
  }
  const auto records = service.ReadStatistics();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "GET");  // a post without parameters is a GET
  EXPECT_EQ(records[1].method, "GET");

  Recorder recorder;
  Request head(2);
  ASSERT_TRUE(head.Send(qx::String(service.Url("/f.bin").c_str()), qx::http::INET_VERB_HEAD, recorder.Hook()));
  ASSERT_TRUE(WaitFinished(head));
  EXPECT_EQ(head.GetResponseCode(), 200);
  // rfind with position 0 tries the start of the text and nowhere else, so this is a prefix test.
  EXPECT_EQ(recorder.body.rfind("HTTP/1.1 200", 0), 0u);  // the header text is the data
  EXPECT_NE(recorder.body.find("Content-Length: 102400"), std::string::npos);
}

TEST_F(HttpRequestTest, EmptyUrlIsNotSent) {
  Request request(1);
  EXPECT_FALSE(request.Send(L"", qx::http::INET_VERB_GET, nullptr));
  EXPECT_EQ(request.GetState(), Request::STATE_CREATED);
}

TEST_F(HttpRequestTest, StopOnASilentServerJoinsTheThread) {
  UpdateServiceProcess service(Root(), {"--stall"});
  Recorder recorder;
  auto request = std::make_unique<Request>(1);
  ASSERT_TRUE(request->Send(qx::String(service.Url("/f.bin").c_str()), qx::http::INET_VERB_GET, recorder.Hook()));
  // Waits until the service holds the request, so that Stop meets a transfer already under way.
  ASSERT_TRUE(qx::test::WaitFor([&service] { return service.ReadRequests().size() == 1; }));
  // The state does not move until a reply comes: created does not mean unsent.
  EXPECT_EQ(request->GetState(), Request::STATE_CREATED);
  request->Stop();
  EXPECT_EQ(request->GetState(), Request::STATE_FINISHED);
  EXPECT_EQ(request->GetResult(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(recorder.calls, 0);  // none after Stop, and none had come before

  // Owners delete requests without stopping them: that joins too.
  auto unstopped = std::make_unique<Request>(2);
  ASSERT_TRUE(unstopped->Send(qx::String(service.Url("/f.bin").c_str()), qx::http::INET_VERB_GET, nullptr));
  // The service still lists the first request, so the second brings the count to 2.
  ASSERT_TRUE(qx::test::WaitFor([&service] { return service.ReadRequests().size() == 2; }));
  EXPECT_LT(unstopped->GetSecondsSinceActivity(), 30);
  // The server stays silent, so a destructor that waited for the reply would hang the test here.
  unstopped.reset();
}

// A reply that drips past the request's deadline fails, and its text says the
// deadline passed.
TEST_F(HttpRequestTest, AReplyPastItsDeadlineSaysSo) {
  UpdateServiceProcess service(Root(), {"--endless", "--rate", "20"});
  Recorder recorder;
  Request request(1);
  // The second value is the deadline in seconds, the 1 quoted in the error text below. The reply
  // has no end, so the transfer cannot finish before it.
  request.SetLimits(0, 1);
  ASSERT_TRUE(request.Send(qx::String(service.Url("/f.bin").c_str()), qx::http::INET_VERB_GET, recorder.Hook()));
  ASSERT_TRUE(WaitFinished(request));
  EXPECT_EQ(request.GetResult(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(request.GetErrorText(), qx::String(L"Deadline passed: no whole reply within 1 seconds. Timeout was reached"));
  // The finished state can be seen before the last callback has run, so the body is read under the
  // lock.
  std::lock_guard guard(recorder.lock);
  // Some body came, so the time ran out during the reply and not while connecting.
  EXPECT_FALSE(recorder.body.empty());
}

TEST_F(HttpRequestTest, BodiesOfFourGiBAndMoreAreNotCutShort) {
  // A sparse file: 4 GiB + 1 byte, whose low 32 bits of length read as 1.
  const auto huge = dir.Path() / "root" / "huge.bin";
  // resize_file needs an existing file; the temporary stream creates it and closes it at the end
  // of the statement.
  std::ofstream(huge, std::ios::binary);
  std::filesystem::resize_file(huge, 4ull * 1024 * 1024 * 1024 + 1);

  UpdateServiceProcess service(Root());
  Recorder recorder;
  // Set before Send, because the callback reads it. Without a limit the recorder would collect the
  // whole 4 GiB in memory.
  recorder.abortAfter = 2 * 1024 * 1024;
  Request request(1);
  ASSERT_TRUE(request.Send(qx::String(service.Url("/huge.bin").c_str()), qx::http::INET_VERB_GET, recorder.Hook()));
  ASSERT_TRUE(WaitFinished(request));
  EXPECT_EQ(recorder.lengthAtInfo, 4ll * 1024 * 1024 * 1024 + 1);
  // Still running when the callback refused more: it neither stopped after the
  // first byte nor called itself complete.
  EXPECT_GT(recorder.body.size(), 2u * 1024 * 1024);
  EXPECT_NE(request.GetResult(), CURLE_OK);
}

// The hex digits are lower case, and '-', '_' and '.' are escaped too. Characters beyond ASCII go
// byte by byte: C3 A9 becomes %c3%a9.
TEST(UrlEscapeTest, EscapesAllButTheSafeBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b-c", "a%20b%2dc"},
      {"\xC3\xA9", "%c3%a9"},
      {"AZaz09~!*()'", "AZaz09~!*()'"},
      {"_.%/?&=+", "%5f%2e%25%2f%3f%26%3d%2b"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(qx::http::url_escape(text), escaped) << text;
  EXPECT_EQ(qx::http::url_escape_utf8(L"\u00e9 x"), L"%c3%a9%20x");
}

// Decoding is lenient: '+' stays a plus, and a '%' without two hex digits after it is copied as it
// is, as both are in "%zz%4". A decoded zero byte ends the text, yet the call still succeeds.
TEST(UrlEscapeTest, UnescapesUtf8) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"%D0%90", L"\u0410"},
      {"a%20b+c", L"a b+c"},
      {"100%", L"100%"},
      {"%zz%4", L"%zz%4"},
      {"cut%00here", L"cut"},
      {"%c3%a9", L"\u00e9"},
  };
  for (const auto& [text, decoded] : cases) {
    qx::String out;
    EXPECT_TRUE(qx::http::url_unescape_utf8(text, out)) << text;
    EXPECT_EQ(out, decoded) << text;
  }
  // The decoded text and its terminator must fit in 2048 bytes.
  std::string escaped;
  // The limit counts decoded bytes: these 6141 characters decode to 2047, and the terminator makes
  // 2048. One more "%41" needs 2049 and fails.
  for (int i = 0; i < 2047; ++i) escaped += "%41";
  qx::String out;
  EXPECT_TRUE(qx::http::url_unescape_utf8(escaped, out));
  EXPECT_EQ(out, qx::String(2047, L'A'));
  qx::String kept = L"kept";
  EXPECT_FALSE(qx::http::url_unescape_utf8(escaped + "%41", kept));
  EXPECT_FALSE(qx::http::url_unescape_utf8(std::string(2048, 'a'), kept));
  // A failed call leaves the output string as it was.
  EXPECT_EQ(kept, L"kept");
}

}  // namespace
