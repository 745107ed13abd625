// The transfer core under every HTTP client: what it refuses to fetch, and how
// much it takes.
#include "Http/qxCurlTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <string>
#include <vector>

#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using qx::http::curl_transfer;
using qx::http::transfer_events;
using qx::http::transfer_options;
using qx::test::UpdateServiceProcess;
namespace asio = boost::asio;

// Runs one GET; the body is what the receive hook was given.
CURLcode Fetch(const std::string& url, std::int64_t maxBody, std::string& body) {
  // The body is only appended to, so callers pass an empty string for each fetch. The code
  // returned is that of the step that failed: a refusal by prepare and one by run look the same to
  // the caller.
  transfer_options options;
  options.url = url;
  options.max_body = maxBody;
  options.timeout = 20;  // a regression fails the case instead of holding the test
  transfer_events events;
  // The hook holds body by reference, so the string must outlive the run; here it belongs to the
  // caller and does.
  events.receive = [&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  };
  curl_transfer transfer;
  const CURLcode prepared = transfer.prepare(options, std::move(events));
  // A transfer that was not prepared is never run.
  return prepared == CURLE_OK ? transfer.run() : prepared;
}

// A port that takes connections and never answers: whether anything knocked.
class SilentPort {
 public:
  // Port 0 lets the system choose a free port, so parallel tests do not collide. This constructor
  // form of the acceptor opens, binds and listens in one go.
  SilentPort() : pvt_listener(pvt_io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    // Without this, accept would block in WasKnockedOn whenever nobody had connected, which is the
    // expected outcome.
    pvt_listener.non_blocking(true);
  }
  int Port() const { return pvt_listener.local_endpoint().port(); }
  // A connection made before the question waits in the listen queue.
  bool WasKnockedOn() {
    // The accepted connection is closed on return, so one call uses up one knock and the next call
    // reports only another one.
    asio::ip::tcp::socket connection(pvt_io);
    boost::system::error_code error;
    pvt_listener.accept(connection, error);
    return !error;
  }

 private:
  // Must stay declared above the acceptor, which is built on it and has to be destroyed before it.
  asio::io_context pvt_io;
  asio::ip::tcp::acceptor pvt_listener;
};

class CurlTransferTest : public ::testing::Test {
 protected:
  // The members below are initialized before this body runs, so the folder and the content are
  // ready to be written.
  CurlTransferTest() { dir.WriteFile("root/f.bin", content); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }

  qx::test::TempDir dir;
  const std::string content = qx::test::PatternBytes(100 * 1024, 9);
};

TEST_F(CurlTransferTest, SpeaksOnlyHttpAndHttpsAlsoAfterARedirect) {
  SilentPort silent;
  const std::string port = std::to_string(silent.Port());
  // Lies beside the served root, not in it, so the service has no file of that name under its
  // root.
  dir.WriteFile("secret.txt", "owned");
  const std::string secret = (dir.Path() / "secret.txt").string();
  // The # ends the file's path: anything that follows it in the redirect target is a URL fragment
  // and not part of the name.
  UpdateServiceProcess service(Root(), {"--redirect", "/to-file/=file://" + secret + "#",
                                        "--redirect", "/to-gopher/=gopher://127.0.0.1:" + port + "/_x",
                                        "--redirect", "/to-ftp/=ftp://127.0.0.1:" + port + "/x"});
  // The first five rows name the scheme directly, the last three reach it through an HTTP reply,
  // so the rule has to hold for the first address and for the one redirected to.
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"gopher", "gopher://127.0.0.1:" + port + "/_SET%20owned%201%0D%0AQUIT%0D%0A"},
      {"dict", "dict://127.0.0.1:" + port + "/d:owned"},
      {"ftp", "ftp://127.0.0.1:" + port + "/x"},
      {"file", "file://" + secret},
      {"FILE in capitals", "FILE://" + secret},
      {"redirect to a file", service.Url("/to-file/")},
      {"redirect to gopher", service.Url("/to-gopher/")},
      {"redirect to ftp", service.Url("/to-ftp/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    // The exact code matters: a failed connection or a timeout would also leave the body empty,
    // but would mean that the scheme was tried.
    EXPECT_EQ(Fetch(c.url, 0, body), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(body.find("owned"), std::string::npos);
    EXPECT_FALSE(silent.WasKnockedOn());
  }
  // The counterpart: the same service does deliver over HTTP, so the refusals above do not come
  // from a service that is down.
  std::string body;
  EXPECT_EQ(Fetch(service.Url("/f.bin"), 0, body), CURLE_OK);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 100 KiB of bytes.
  EXPECT_TRUE(body == content);
}

// With 102400 bytes served, a cap of 102400 passes and one of 102399 fails. If the length is
// announced, the transfer ends before any body is taken; without a length, the excess shows only
// while bytes arrive, so a part has already been handed over.
TEST_F(CurlTransferTest, ABodyPastItsCapEndsTheTransfer) {
  const std::int64_t whole = static_cast<std::int64_t>(content.size());
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::int64_t cap;
    CURLcode code;
    bool bodyStarts;  // some of the body was taken before the end
  } cases[] = {
      {"announced within the cap", {}, whole, CURLE_OK, true},
      {"announced past the cap", {}, whole - 1, CURLE_FILESIZE_EXCEEDED, false},
      {"no length, past the cap", {"--no-length"}, whole - 1, CURLE_FILESIZE_EXCEEDED, true},
      {"no end", {"--endless"}, 4 * whole, CURLE_FILESIZE_EXCEEDED, true},
      {"no cap", {}, 0, CURLE_OK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.options);
    std::string body;
    EXPECT_EQ(Fetch(service.Url("/f.bin"), c.cap, body), c.code);
    // A cap of 0 means no cap, so there is no bound to check.
    if (c.cap > 0) {
      EXPECT_LE(static_cast<std::int64_t>(body.size()), c.cap);
    }
    EXPECT_EQ(!body.empty(), c.bodyStarts);
    // The endless body may grow to four times the content, so only the stretch both have is
    // compared: of 300000 bytes received, the first 102400.
    const std::size_t real = std::min(body.size(), content.size());
    EXPECT_TRUE(body.substr(0, real) == content.substr(0, real));
  }
}

// libcurl ends a transfer past its deadline and one below the low-speed rule with one
// code; the core tells them apart, so that a server that drips bytes until the
// deadline is not taken for a silent one.
TEST_F(CurlTransferTest, TellsWhichTimeLimitEndedATransfer) {
  using time_limit = curl_transfer::time_limit;
  // A deadline of 0 switches that limit off, as the third row needs. Where both are set they lie
  // far apart, 1 against 30 seconds, so it is certain which one runs out first.
  const struct {
    const char* name;
    std::vector<std::string> options;
    long deadline;
    long lowSpeedTime;
    CURLcode code;
    time_limit limit;
    std::string text;
    bool bodyFlows;
  } cases[] = {
      {"drips past its deadline", {"--endless", "--rate", "20"}, 1, 30, CURLE_OPERATION_TIMEDOUT, time_limit::deadline,
       "Deadline passed: no whole reply within 1 seconds. ", true},
      {"silent past its deadline", {"--stall"}, 1, 30, CURLE_OPERATION_TIMEDOUT, time_limit::deadline,
       "Deadline passed: no whole reply within 1 seconds. ", false},
      {"silent for the low-speed window", {"--stall"}, 0, 1, CURLE_OPERATION_TIMEDOUT, time_limit::low_speed,
       "Operation too slow. Less than 1 bytes/sec. ", false},
      {"silent for the window, the deadline later", {"--stall"}, 30, 1, CURLE_OPERATION_TIMEDOUT,
       time_limit::low_speed, "Operation too slow. Less than 1 bytes/sec. ", false},
      {"whole in time", {}, 20, 1, CURLE_OK, time_limit::none, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServiceProcess service(Root(), c.options);
    transfer_options options;
    options.url = service.Url("/f.bin");
    options.timeout = c.deadline;
    options.low_speed_time = c.lowSpeedTime;
    std::string body;
    transfer_events events;
    events.receive = [&body](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    };
    curl_transfer transfer;
    ASSERT_EQ(transfer.prepare(options, std::move(events)), CURLE_OK);
    EXPECT_EQ(transfer.run(), c.code);
    // The code is the same for the first four rows; only this value and its text tell the two
    // limits apart.
    EXPECT_EQ(transfer.expired_limit(), c.limit);
    EXPECT_EQ(transfer.expired_limit_text(), c.text);
    EXPECT_EQ(!body.empty(), c.bodyFlows);
  }
}

}  // namespace
