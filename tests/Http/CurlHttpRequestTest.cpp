/*
 * Runs curl_http_request against a real update service process that serves a temporary folder and
 * misbehaves as its arguments tell it: slow, stalled, cut off or redirecting. A recording callback
 * notes the order of the calls and the bytes received, and can cancel the transfer or refuse the
 * reply. The checks then compare those notes, the request's error code and text, and in some tests
 * the service's own statistics of what reached it.
 */
#include "Http/qxCurlHttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Http/qxCurlGlobalHolder.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using namespace qx::http;
using qx::test::UpdateServiceProcess;

// Records the order of the calls a transfer makes.
class RecordingCallback final : public http_request_callback {
 public:
  // Cancels only once body bytes have arrived, so the transfer is certainly under way when it is
  // stopped.
  bool isCanceled(curl_http_request&, std::int32_t) override { return cancelAfterData && !body.empty(); }
  // Hands out the upload in pieces of at most the given capacity and reports 0 bytes once nothing
  // is left, which marks the end. With a capacity of 65536, an upload of 70000 goes as 65536, 4464
  // and 0. The position is not reset, so one callback serves one upload.
  bool sendData(curl_http_request&, std::int32_t user, char* buffer, std::size_t capacity,
                std::size_t& written) override {
    users.push_back(user);
    written = std::min(capacity, upload.size() - uploaded);
    std::copy_n(upload.data() + uploaded, written, buffer);
    uploaded += written;
    return true;
  }
  // Reads the status code from inside the call, to show that it is already known before any body
  // arrives. Returning false makes the request fail as aborted.
  bool receiveInfo(curl_http_request& request, std::int32_t user) override {
    users.push_back(user);
    calls += "I";
    request.getinfo(curl_http_request::response_code, &codeAtInfo);
    return acceptInfo;
  }
  bool receiveData(curl_http_request&, std::int32_t, const char* data, std::size_t size) override {
    // A run of pieces counts as one "D", so the string does not depend on how curl cuts the body;
    // a second receiveInfo in the middle would still show, as "IDID".
    if (calls.empty() || calls.back() != 'D') calls += "D";
    body.append(data, size);
    ++pieces;
    return true;
  }

  bool cancelAfterData = false;
  bool acceptInfo = true;
  std::string upload;
  std::size_t uploaded = 0;
  std::string calls;  // "I" for receiveInfo, "D" for a run of receiveData
  std::string body;
  int pieces = 0;
  long codeAtInfo = 0;
  std::vector<std::int32_t> users;
};

class CurlHttpRequestTest : public ::testing::Test {
 protected:
  // The files are written in the constructor's body because big is declared after dir and is
  // filled only once all the members are initialised.
  CurlHttpRequestTest() { dir.WriteFile("root/big.bin", big); dir.WriteFile("root/empty", ""); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  static http_request_info Info(const std::string& url, std::int32_t kind = get) {
    http_request_info info;
    info.url = url;
    info.kind = kind;
    return info;
  }

  qx::test::TempDir dir;
  // 307200 bytes, many times curl's usual 16 KB write size, so the body comes in more than one
  // piece.
  const std::string big = qx::test::PatternBytes(300 * 1024);
};

TEST_F(CurlHttpRequestTest, InfoComesOnceBeforeTheBody) {
  UpdateServiceProcess service(Root());
  curl_http_request request;
  RecordingCallback callback;
  // The 7 is the caller's own value, which the request hands back to the callback as user.
  ASSERT_TRUE(request.perform(Info(service.Url("/big.bin")), &callback, 7));
  EXPECT_EQ(callback.calls, "ID");
  EXPECT_GT(callback.pieces, 1);
  EXPECT_EQ(callback.body, big);
  EXPECT_EQ(callback.codeAtInfo, 200);
  EXPECT_EQ(callback.users.front(), 7);

  // The type of the output has to fit the item asked for: long for the code and port, double for
  // the length, a char pointer for the address.
  long code = 0;
  double length = 0;
  const char* address = nullptr;
  long port = 0;
  EXPECT_TRUE(request.getinfo(curl_http_request::response_code, &code));
  EXPECT_TRUE(request.getinfo(curl_http_request::content_length, &length));
  EXPECT_TRUE(request.getinfo(curl_http_request::server_address, &address));
  EXPECT_TRUE(request.getinfo(curl_http_request::server_port, &port));
  // A null output is accepted for a known item, while the unknown item 99 is refused; code still
  // being 200 below shows that the refused call wrote nothing.
  EXPECT_TRUE(request.getinfo(curl_http_request::content_type, nullptr));
  EXPECT_FALSE(request.getinfo(99, &code));
  EXPECT_EQ(code, 200);
  EXPECT_EQ(length, static_cast<double>(big.size()));
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(port, service.Port());
}

// With no body there is no first piece to announce, yet receiveInfo must still come exactly once,
// and its refusal must still fail the request.
TEST_F(CurlHttpRequestTest, RepliesWithoutBodyGetInfoAfterTheTransfer) {
  UpdateServiceProcess service(Root(), {"--fault-prefix", "/nothing/", "--fail-status", "204"});
  struct Case {
    const char* name;
    std::string url;
    bool headOnly;
  };
  const Case cases[] = {
      {"empty file", service.Url("/empty"), false},
      {"head", service.Url("/big.bin"), true},
      {"204", service.Url("/nothing/x"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curl_http_request request;
    RecordingCallback callback;
    http_request_info info = Info(c.url);
    info.head_only = c.headOnly;
    EXPECT_TRUE(request.perform(info, &callback, 0));
    EXPECT_EQ(callback.calls, "I");

    // The second transfer on the same object. The service's answer is the same as before, so the
    // abort can come only from the callback's false.
    RecordingCallback refusing;
    refusing.acceptInfo = false;
    EXPECT_FALSE(request.perform(info, &refusing, 0));
    std::string text;
    EXPECT_EQ(request.errorText(text), CURLE_ABORTED_BY_CALLBACK);
  }
}

// At 100000 bytes a second the 307200 bytes take about three seconds, which leaves time for a
// progress call to see the cancel before the body is complete.
TEST_F(CurlHttpRequestTest, CancelEndsTheTransferAtTheNextProgressCall) {
  UpdateServiceProcess service(Root(), {"--rate", "100000"});
  curl_http_request request;
  RecordingCallback callback;
  callback.cancelAfterData = true;
  EXPECT_FALSE(request.perform(Info(service.Url("/big.bin")), &callback, 0));
  std::string text;
  EXPECT_EQ(request.errorText(text), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(callback.body.size(), big.size());

  // The same object runs the next transfer from a clean handle.
  RecordingCallback again;
  EXPECT_TRUE(request.perform(Info(service.Url("/empty")), &again, 0));
  EXPECT_EQ(request.errorText(text), CURLE_OK);
}

TEST_F(CurlHttpRequestTest, KindDecidesTheMethod) {
  UpdateServiceProcess service(Root());
  struct Case {
    std::int32_t kind;
    std::string body;
    std::string upload;
    const char* method;
    std::string sent;
  };
  // A post without a body goes out as GET, as does an unknown kind such as 42, and a get drops the
  // body it was given. The upload of 70000 bytes is larger than curl's default 64 KB buffer, so
  // sendData has to be called repeatedly.
  const Case cases[] = {
      {post, "", "", "GET", ""},
      {post, "a=1&b=2", "", "POST", "a=1&b=2"},
      {upload, "", std::string(70000, 'u'), "PUT", std::string(70000, 'u')},
      {get, "ignored", "", "GET", ""},
      {42, "", "", "GET", ""},
  };
  for (const Case& c : cases) {
    curl_http_request request;
    RecordingCallback callback;
    callback.upload = c.upload;
    http_request_info info = Info(service.Url("/stats/kind"), c.kind);
    info.body = c.body;
    EXPECT_TRUE(request.perform(info, &callback, 0));
  }
  const auto records = service.ReadStatistics();
  // The requests ran one after another, so record i belongs to case i. ASSERT stops here on a
  // different count, since the loop would otherwise index past the end of cases.
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].method, cases[i].method);
    EXPECT_EQ(records[i].body, cases[i].sent);
  }
}

TEST_F(CurlHttpRequestTest, ErrorTexts) {
  UpdateServiceProcess dropping(Root(), {"--drop-after", "1000"});
  UpdateServiceProcess stalling(Root(), {"--stall"});
  UpdateServiceProcess dripping(Root(), {"--endless", "--rate", "20"});
  struct Case {
    const char* name;
    std::string url;
    std::int32_t timeout;
    CURLcode code;
    std::string prefix;
  };
  // Three of the cases share CURLE_OPERATION_TIMEDOUT, so only the prefix tells the deadline from
  // the low-speed rule. A timeout of 0 sets no deadline, which leaves a stalled transfer to the
  // low-speed rule; with a timeout of 1 both limits are one second, and the deadline's text is the
  // one expected.
  const Case cases[] = {
      {"closed", dropping.Url("/big.bin"), 0, CURLE_PARTIAL_FILE, "Transfer closed. "},
      {"time limit", stalling.Url("/big.bin"), 1, CURLE_OPERATION_TIMEDOUT,
       "Deadline passed: no whole reply within 1 seconds. "},
      // Bytes flow, more than the low-speed rule asks for: the deadline ended it.
      {"time limit while bytes flow", dripping.Url("/big.bin"), 1, CURLE_OPERATION_TIMEDOUT,
       "Deadline passed: no whole reply within 1 seconds. "},
      {"low speed", stalling.Url("/big.bin"), 0, CURLE_OPERATION_TIMEDOUT, "Operation too slow. Less than 1 bytes/sec. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curl_http_request request({.low_speed_time = 1});
    RecordingCallback callback;
    http_request_info info = Info(c.url);
    info.timeout = c.timeout;
    EXPECT_FALSE(request.perform(info, &callback, 0));
    std::string text;
    EXPECT_EQ(request.errorText(text), c.code);
    EXPECT_EQ(text, c.prefix + curl_easy_strerror(c.code));
  }
}

TEST_F(CurlHttpRequestTest, RedirectsAreFollowedButLimited) {
  // The first rule turns /moved/big.bin into /big.bin; the second sends /loop/x back to itself, so
  // only the limit on redirects ends it.
  UpdateServiceProcess service(Root(), {"--redirect", "/moved/=/", "--redirect", "/loop/=/loop/"});
  curl_http_request request;
  RecordingCallback callback;
  EXPECT_TRUE(request.perform(Info(service.Url("/moved/big.bin")), &callback, 0));
  EXPECT_EQ(callback.body, big);

  RecordingCallback looping;
  EXPECT_FALSE(request.perform(Info(service.Url("/loop/x")), &looping, 0));
  std::string text;
  EXPECT_EQ(request.errorText(text), CURLE_TOO_MANY_REDIRECTS);
}

TEST_F(CurlHttpRequestTest, HeadersOfTheReply) {
  UpdateServiceProcess service(Root());
  curl_http_request request;
  RecordingCallback callback;
  http_request_info info = Info(service.Url("/big.bin"));
  info.headers = {"Range: bytes=100-"};
  ASSERT_TRUE(request.perform(info, &callback, 0));
  std::string value;
  EXPECT_TRUE(request.getHeader("Content-Range", value));
  // Positions count from 0, so the last of the 307200 bytes is 307199 and the reply holds 307100
  // bytes.
  EXPECT_EQ(value, "bytes 100-307199/307200");
  EXPECT_FALSE(request.getHeader("X-Missing", value));
}

TEST_F(CurlHttpRequestTest, NoTransferAfterTheLastRelease) {
  UpdateServiceProcess service(Root());
  curl_global_holder& holder = curl_global_holder::instance();
  ASSERT_EQ(curl_global_init_result(), CURLE_OK);
  // The holder is shared by the whole process, so later tests depend on the acquire below. Only
  // EXPECT checks stand between the two: an ASSERT that failed there would leave curl released.
  holder.release();
  curl_http_request request;
  RecordingCallback callback;
  EXPECT_FALSE(request.perform(Info(service.Url("/stats/none")), &callback, 0));
  std::string text;
  EXPECT_EQ(request.errorText(text), CURLE_FAILED_INIT);
  // The refused transfer never reached the service: the failure came before any request was sent.
  EXPECT_TRUE(service.ReadStatistics().empty());

  EXPECT_EQ(holder.acquire(), CURLE_OK);
  // The object that failed is used again, so the earlier refusal must not stick to it.
  EXPECT_TRUE(request.perform(Info(service.Url("/stats/again")), &callback, 0));
  EXPECT_EQ(service.ReadStatistics().size(), 1u);
}

}  // namespace
