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
constexpr long kMaxRedirects = 10;

std::int64_t NowSeconds() { return static_cast<std::int64_t>(qx::platform::GetTickSeconds()); }

}  // namespace

bool ReadHexByte(std::string_view text, std::size_t at, char& byte) {
  if (at + 2 > text.size()) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
  if (ec != std::errc() || end != text.data() + at + 2) return false;
  byte = static_cast<char>(value);
  return true;
}

Request::Request(std::int32_t id)
    : pvt_id(id), pvt_lastActivity(NowSeconds()), pvt_startTime(pvt_lastActivity), pvt_endTime(pvt_lastActivity) {}

Request::~Request() {
  pvt_abort = 1;
  pvt_join();
  pvt_abort = 0;
  if (pvt_headers) curl_slist_free_all(pvt_headers);
  if (pvt_handle) curl_easy_cleanup(pvt_handle);
}

void Request::AddHeader(const String& line) { pvt_extraHeaders.push_back(line); }

void Request::SetMaxRecvSpeed(std::int64_t bytesPerSecond) { pvt_maxRecvSpeed = bytesPerSecond; }

bool Request::Send(const String& url, INET_VERB verb, Callback callback, void* user) {
  // One transfer per request: a second Send would replace a running thread.
  if (pvt_thread.joinable()) return false;
  pvt_url = url;
  pvt_verb = verb;
  pvt_callback = callback;
  pvt_user = user;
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
  if (pvt_headers) curl_slist_free_all(pvt_headers);
  pvt_headers = nullptr;
  if (pvt_handle) curl_easy_cleanup(pvt_handle);
  pvt_handle = nullptr;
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

String Request::GetErrorText() const { return String(curl_easy_strerror(pvt_result)); }

void Request::GetTransferInfo(String& serverAddress, std::int64_t& duration, std::int64_t& received) const {
  serverAddress = pvt_serverAddress;
  duration = pvt_endTime - pvt_startTime;
  received = pvt_received;
}

std::int32_t Request::pvt_call(const void* data, std::size_t size) {
  std::lock_guard guard(pvt_callbackLock);
  if (!pvt_callback) return -1;
  return pvt_callback(this, pvt_user, data, size);
}

void Request::pvt_readResponseInfo() {
  long code = 0;
  curl_easy_getinfo(pvt_handle, CURLINFO_RESPONSE_CODE, &code);
  pvt_responseCode = code >= 200 && code <= 299 ? 200 : static_cast<std::int32_t>(code);
  // 64 bits: a body of 4 GiB or more must not look short.
  curl_off_t length = -1;
  curl_easy_getinfo(pvt_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  pvt_contentLength = length < 0 ? 0 : static_cast<std::int64_t>(length);
  const char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(pvt_handle, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(pvt_handle, CURLINFO_PRIMARY_PORT, &port);
  pvt_serverAddress = String::Format(L"%s:%d", String(ip), static_cast<std::int32_t>(port));
}

void Request::pvt_run() {
  pvt_handle = curl_easy_init();
  if (!pvt_handle) return;
  for (const char* line : {"Content-Type: application/xml;charset=UTF-8", "Accept: text/html, text/xml, text/*, */*",
                           "Connection: Keep-Alive"}) {
    curl_slist* list = curl_slist_append(pvt_headers, line);
    if (!list) return;
    pvt_headers = list;
  }
  for (const String& line : pvt_extraHeaders) {
    curl_slist* list = curl_slist_append(pvt_headers, line.ToUtf8().c_str());
    if (!list) return;
    pvt_headers = list;
  }
  curl_easy_setopt(pvt_handle, CURLOPT_HTTPHEADER, pvt_headers);

  std::string url = pvt_url.ToUtf8();
  String form;
  for (const auto& [key, value] : pvt_parameters) {
    if (!form.empty()) form += L"&";
    form += url_escape_utf8(key) + L"=" + url_escape_utf8(value);
  }
  const std::string formText = form.ToUtf8();
  switch (pvt_verb) {
    case INET_VERB_POST:
      if (!formText.empty()) {
        curl_easy_setopt(pvt_handle, CURLOPT_COPYPOSTFIELDS, formText.c_str());
        curl_easy_setopt(pvt_handle, CURLOPT_POST, 1L);
      }
      break;
    case INET_VERB_GET:
      if (!formText.empty()) url += "?" + formText;
      break;
    case INET_VERB_HEAD:
      curl_easy_setopt(pvt_handle, CURLOPT_HEADER, 1L);
      curl_easy_setopt(pvt_handle, CURLOPT_NOBODY, 1L);
      break;
  }
  curl_easy_setopt(pvt_handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(pvt_handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(pvt_connectTimeout));
  curl_easy_setopt(pvt_handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(pvt_maxRecvSpeed));
  curl_easy_setopt(pvt_handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(pvt_handle, CURLOPT_USERAGENT, "qx::http::CurlRequest 1.0");
  curl_easy_setopt(pvt_handle, CURLOPT_WRITEFUNCTION, &Request::pvt_onWrite);
  curl_easy_setopt(pvt_handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(pvt_handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(pvt_handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(pvt_handle, CURLOPT_NOSIGNAL, 1L);
  // Lets Stop end a transfer that receives nothing.
  curl_easy_setopt(pvt_handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(pvt_handle, CURLOPT_XFERINFOFUNCTION, &Request::pvt_onProgress);
  curl_easy_setopt(pvt_handle, CURLOPT_XFERINFODATA, this);

  {
    std::lock_guard guard(pvt_activityLock);
    pvt_lastActivity = pvt_startTime = pvt_endTime = NowSeconds();
  }
  pvt_result = curl_easy_perform(pvt_handle);
  pvt_endTime = NowSeconds();
  if (pvt_result != CURLE_OK && pvt_contentLength != 0 && pvt_received >= pvt_contentLength) pvt_result = CURLE_OK;
  pvt_readResponseInfo();
  curl_slist_free_all(pvt_headers);
  pvt_headers = nullptr;
  curl_easy_cleanup(pvt_handle);
  pvt_handle = nullptr;
  pvt_state = STATE_FINISHED;
  pvt_call(nullptr, 0);
}

int Request::pvt_onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Request*>(self)->pvt_abort.load() != 0 ? 1 : 0;
}

std::size_t Request::pvt_onWrite(char* data, std::size_t size, std::size_t count, void* selfPointer) {
  Request& self = *static_cast<Request*>(selfPointer);
  const std::size_t n = size * count;
  const std::size_t refuse = n == 0 ? 1 : 0;
  self.pvt_touch();
  if (self.pvt_abort.load() != 0) return refuse;
  if (self.pvt_state == STATE_CREATED) {
    self.pvt_readResponseInfo();
    self.pvt_state = STATE_RESPONSE_INFO;
    if (self.pvt_call(nullptr, 0) == 0) return refuse;
    self.pvt_state = STATE_RECEIVING;
  }
  if (self.pvt_call(data, n) == 0) return refuse;
  self.pvt_received += static_cast<std::int64_t>(n);
  // The announced length has arrived: end without waiting for the server to close.
  if (self.pvt_contentLength != 0 && self.pvt_received >= self.pvt_contentLength) return refuse;
  return n;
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
  if (bytes.size() + 1 > kUnescapeBufferSize) return false;
  decoded = String(platform::FromUtf8(bytes.substr(0, bytes.find('\0'))));
  return true;
}

}  // namespace qx::http
