/*
 * Runs one HTTP request on a thread of its own and turns its progress into a series of callback
 * calls. Send stores the URL, verb and callback and starts pvt_run, which builds the options, runs
 * the transfer and makes the closing call; pvt_onWrite delivers the body in between. The owner
 * ends a transfer through pvt_abort, which the transfer polls. Headers, speed and limits are read
 * on the new thread without a lock, so they have to be set before Send. The free functions escape
 * and decode URL text.
 */
#include "Http/qxHttp.h"

#include <charconv>
#include <system_error>

#include "Base/qxAlert.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace qx::http {
namespace {

constexpr std::size_t kUnescapeBufferSize = 2048;

std::int64_t NowSeconds() { return static_cast<std::int64_t>(qx::platform::GetTickSeconds()); }

}  // namespace

bool ReadHexByte(std::string_view text, std::size_t at, char& byte) {
  if (at + 2 > text.size()) return false;
  unsigned value = 0;
  // The end check refuses a partial parse: in "4g" the parse stops after the 4. The output is
  // written only on success, so url_unescape_utf8 keeps the % of "%4g" as it stands.
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
  if (ec != std::errc() || end != text.data() + at + 2) return false;
  byte = static_cast<char>(value);
  return true;
}

Request::Request(std::int32_t id)
    : pvt_id(id), pvt_lastActivity(NowSeconds()), pvt_startTime(pvt_lastActivity), pvt_endTime(pvt_lastActivity) {}

Request::~Request() {
  // A std::thread that is still joinable when destroyed terminates the program, hence the join.
  // Unlike Stop, this leaves the callback set, so it can still run until the join returns.
  pvt_abort = 1;
  pvt_join();
  pvt_abort = 0;
}

void Request::AddHeader(const String& line) { pvt_extraHeaders.push_back(line); }

void Request::SetMaxRecvSpeed(std::int64_t bytesPerSecond) { pvt_maxRecvSpeed = bytesPerSecond; }

void Request::SetLimits(std::int64_t maxBody, std::int32_t seconds) {
  pvt_maxBody = maxBody;
  pvt_timeout = seconds;
}

bool Request::Send(const String& url, INET_VERB verb, Callback callback) {
  // One transfer per request: a second Send would replace a running thread.
  if (pvt_thread.joinable()) return false;
  pvt_url = url;
  pvt_verb = verb;
  pvt_callback = std::move(callback);
  if (url.empty()) return false;
  pvt_touch();
  try {
    pvt_thread = std::thread([this] { pvt_run(); });
  } catch (const std::system_error& e) {
    throw SysException(platform::ErrorFromErrno(e.code().value()), L"src/Base/qxHttp", 191,
                       String(__PRETTY_FUNCTION__));
  }
  return true;
}

// Must not be called from the callback: pvt_call holds the same non-recursive mutex while the
// callback runs, and the thread would have to join itself. The callback is cleared before the flag
// is set, so a closing call still to come from pvt_run finds none.
void Request::Stop() {
  {
    // Waits for a callback in progress; none follows.
    std::lock_guard guard(pvt_callbackLock);
    pvt_callback = nullptr;
  }
  pvt_abort = 1;
  // The transfer sees the flag at its next progress call, also when the
  // server sends nothing, so the thread is joined, never killed.
  pvt_join();
  pvt_transfer.reset();
  pvt_state = STATE_FINISHED;
}

void Request::pvt_join() {
  if (pvt_thread.joinable()) pvt_thread.join();
}

void Request::pvt_touch() {
  std::lock_guard guard(pvt_activityLock);
  pvt_lastActivity = NowSeconds();
}

std::int64_t Request::GetSecondsSinceActivity() const {
  std::lock_guard guard(pvt_activityLock);
  return NowSeconds() - pvt_lastActivity;
}

String Request::GetErrorText() const { return String((pvt_limitText + curl_easy_strerror(pvt_result)).c_str()); }

void Request::GetTransferInfo(String& serverAddress, std::int64_t& duration, std::int64_t& received) const {
  serverAddress = pvt_serverAddress;
  duration = pvt_endTime - pvt_startTime;
  received = pvt_received;
}

std::int32_t Request::pvt_call(const void* data, std::size_t size) {
  std::lock_guard guard(pvt_callbackLock);
  // The answer is -1 and not 0, because pvt_onWrite takes 0 as a wish to abort; after Stop it is
  // the flag that ends the transfer.
  if (!pvt_callback) return -1;
  return pvt_callback(*this, data, size);
}

void Request::pvt_readResponseInfo() {
  long code = 0;
  pvt_transfer.info(CURLINFO_RESPONSE_CODE, code);
  // Any 2xx status is reported as 200, so a 206 reads as 200, while a 404 stays 404.
  pvt_responseCode = code >= 200 && code <= 299 ? 200 : static_cast<std::int32_t>(code);
  // 64 bits: a body of 4 GiB or more must not look short.
  curl_off_t length = -1;
  pvt_transfer.info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, length);
  // libcurl gives -1 for a length that was not announced. Stored as 0, it switches off the length
  // checks in pvt_run and pvt_onWrite.
  pvt_contentLength = length < 0 ? 0 : static_cast<std::int64_t>(length);
  const char* ip = nullptr;
  long port = 0;
  pvt_transfer.info(CURLINFO_PRIMARY_IP, ip);
  pvt_transfer.info(CURLINFO_PRIMARY_PORT, port);
  pvt_serverAddress = String::Format(L"%s:%d", String(ip), static_cast<std::int32_t>(port));
}

void Request::pvt_run() {
  transfer_options options;
  options.url = pvt_url.ToUtf8();
  options.headers = {"Content-Type: application/xml;charset=UTF-8", "Accept: text/html, text/xml, text/*, */*",
                     "Connection: Keep-Alive"};
  for (const String& line : pvt_extraHeaders) options.headers.push_back(line.ToUtf8());
  String form;
  for (const auto& [key, value] : pvt_parameters) {
    if (!form.empty()) form += L"&";
    form += url_escape_utf8(key) + L"=" + url_escape_utf8(value);
  }
  const std::string formText = form.ToUtf8();
  switch (pvt_verb) {
    case INET_VERB_POST:
      options.method = transfer_options::method_post;
      options.post_body = formText;
      break;
    case INET_VERB_GET:
      if (!formText.empty()) options.url += "?" + formText;
      break;
    case INET_VERB_HEAD:
      options.method = transfer_options::method_head_text;
      break;
  }
  options.user_agent = "qx::http::CurlRequest 1.0";
  options.connect_timeout = pvt_connectTimeout;
  options.max_recv_speed = pvt_maxRecvSpeed;
  // No low-speed rule: the owner watches for inactivity instead.
  options.timeout = pvt_timeout;
  options.max_body = pvt_maxBody;
  transfer_events events;
  events.canceled = [this] { return pvt_abort.load() != 0; };
  events.receive = [this](const char* data, std::size_t size) { return pvt_onWrite(data, size); };

  {
    std::lock_guard guard(pvt_activityLock);
    pvt_lastActivity = pvt_startTime = pvt_endTime = NowSeconds();
  }
  pvt_result = pvt_transfer.prepare(options, std::move(events));
  if (pvt_result == CURLE_OK) pvt_result = pvt_transfer.run();
  pvt_endTime = NowSeconds();
  // pvt_onWrite returns false once the announced length is in, which ends the transfer with an
  // error result. With 500 bytes announced and 500 received the body is whole, so the result
  // becomes success; without an announced length the failure stands.
  if (pvt_result != CURLE_OK && pvt_contentLength != 0 && pvt_received >= pvt_contentLength) pvt_result = CURLE_OK;
  if (pvt_result == CURLE_OPERATION_TIMEDOUT) pvt_limitText = pvt_transfer.expired_limit_text();
  // Has to come before the reset, since it asks the transfer for its values. It runs here as well
  // because a reply without a body never reaches pvt_onWrite.
  pvt_readResponseInfo();
  pvt_transfer.reset();
  pvt_state = STATE_FINISHED;
  pvt_call(nullptr, 0);
}

bool Request::pvt_onWrite(const char* data, std::size_t n) {
  pvt_touch();
  if (pvt_abort.load() != 0) return false;
  // The first piece also opens the reply: the callback gets one call without data, in which it can
  // read the status and refuse the body, and only then the piece itself.
  if (pvt_state == STATE_CREATED) {
    pvt_readResponseInfo();
    pvt_state = STATE_RESPONSE_INFO;
    if (pvt_call(nullptr, 0) == 0) return false;
    pvt_state = STATE_RECEIVING;
  }
  if (pvt_call(data, n) == 0) return false;
  pvt_received += static_cast<std::int64_t>(n);
  // The announced length has arrived: end without waiting for the server to close.
  return pvt_contentLength == 0 || pvt_received < pvt_contentLength;
}

std::string url_escape(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      byte == '~' || byte == '!' || byte == '*' || byte == '(' || byte == ')' || byte == '\'';
    if (keep) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0x0F];
    }
  }
  return escaped;
}

String url_escape_utf8(const String& text) { return String(url_escape(text.ToUtf8()).c_str()); }

bool url_unescape_utf8(const std::string& text, String& decoded) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char byte = text[i];
    if (byte == '%' && ReadHexByte(text, i + 1, byte)) i += 2;
    bytes += byte;
  }
  // Counts the terminator, and also bytes behind an embedded NUL that the next step drops: 2047
  // decoded bytes pass, 2048 fail.
  if (bytes.size() + 1 > kUnescapeBufferSize) return false;
  decoded = String(platform::FromUtf8(bytes.substr(0, bytes.find('\0'))));
  return true;
}

}  // namespace qx::http
