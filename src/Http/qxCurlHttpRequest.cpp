#include "Http/qxCurlHttpRequest.h"

#include <atomic>

#include "Http/qxCurlGlobalHolder.h"

namespace qx::http {
namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTimeSeconds = 60;
constexpr long kMaxRedirects = 10;
// Larger receive pieces: fewer system calls and callbacks per byte.
constexpr long kReceiveBufferSize = 100 * 1024;

std::atomic<long> g_lowSpeedTimeForTesting{0};

// Any count other than the one offered makes libcurl abort the transfer.
std::size_t Refuse(std::size_t offered) { return offered == 0 ? 1 : 0; }

}  // namespace

curl_http_request::curl_http_request() = default;

curl_http_request::~curl_http_request() { reset(); }

void curl_http_request::setLowSpeedTimeForTesting(long seconds) { g_lowSpeedTimeForTesting = seconds; }

void curl_http_request::reset() {
  std::lock_guard guard(pvt_lock);
  if (pvt_handle) curl_easy_cleanup(pvt_handle);
  pvt_handle = nullptr;
  if (pvt_headers) curl_slist_free_all(pvt_headers);
  pvt_headers = nullptr;
  pvt_result = CURLE_OK;
  pvt_firstData = true;
  pvt_cell.reset();
  pvt_callback = nullptr;
  pvt_user = 0;
}

bool curl_http_request::pvt_prepare(const http_request_info& info, http_request_callback* callback,
                                    std::int32_t user) {
  reset();
  if (const CURLcode global = curl_global_init_result(); global != CURLE_OK) {
    pvt_result = global;
    return false;
  }
  pvt_handle = curl_easy_init();
  if (!pvt_handle) {
    pvt_result = CURLE_FAILED_INIT;
    return false;
  }
  pvt_info = info;

  const auto append = [this](const char* line) {
    curl_slist* list = curl_slist_append(pvt_headers, line);
    if (!list) return false;
    pvt_headers = list;
    return true;
  };
  bool listed = append("Content-Type: application/xml;charset=UTF-8") &&
                append("Accept: text/html, text/xml, text/*, */*") && append("Connection: Keep-Alive");
  for (const std::string& line : pvt_info.headers) listed = listed && append(line.c_str());
  if (pvt_info.kind == upload) listed = listed && append("Transfer-Encoding: chunked");
  if (!listed) {
    pvt_result = CURLE_OUT_OF_MEMORY;
    return false;
  }

  pvt_cell = std::make_unique<curl_http_request*>(this);
  void* cell = pvt_cell.get();
  const long lowSpeedTime = g_lowSpeedTimeForTesting > 0 ? g_lowSpeedTimeForTesting.load() : kLowSpeedTimeSeconds;

  // Redirects are followed but limited; verbose output stays off (it would
  // print the request's identifiers) and TLS verification keeps libcurl's defaults.
  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(pvt_handle, option, value);
  };
  set(CURLOPT_URL, pvt_info.url.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, "qx::http::curl_http_request 1.1");
  set(CURLOPT_HTTPHEADER, pvt_headers);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  set(CURLOPT_LOW_SPEED_TIME, lowSpeedTime);
  set(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(pvt_info.max_recv_speed));
  set(CURLOPT_TIMEOUT, static_cast<long>(pvt_info.timeout));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &curl_http_request::pvt_onProgress);
  set(CURLOPT_XFERINFODATA, cell);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  set(CURLOPT_WRITEFUNCTION, &curl_http_request::pvt_onWrite);
  set(CURLOPT_WRITEDATA, cell);
  if (pvt_info.kind == upload) {
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &curl_http_request::pvt_onRead);
    set(CURLOPT_READDATA, cell);
  }
  if (pvt_info.kind == post && !pvt_info.body.empty()) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_COPYPOSTFIELDS, pvt_info.body.c_str());
  }
  if (pvt_info.head_only) set(CURLOPT_NOBODY, 1L);
  if (rc != CURLE_OK) {
    pvt_result = rc;
    return false;
  }
  pvt_callback = callback;
  pvt_user = user;
  return true;
}

bool curl_http_request::perform(const http_request_info& info, http_request_callback* callback,
                                std::int32_t user) {
  CURL* handle = nullptr;
  {
    std::lock_guard guard(pvt_lock);
    if (!pvt_prepare(info, callback, user)) return false;
    handle = pvt_handle;
  }
  // Not under the lock: the callbacks take it themselves.
  const CURLcode rc = curl_easy_perform(handle);

  http_request_callback* owner = nullptr;
  std::int32_t ownerUser = 0;
  {
    std::lock_guard guard(pvt_lock);
    pvt_result = rc;
    if (rc != CURLE_OK) return false;
    if (!pvt_firstData) return true;
    owner = pvt_callback;
    ownerUser = pvt_user;
  }
  // A reply without body: its information is complete only now.
  if (!owner || owner->receiveInfo(*this, ownerUser)) return true;
  std::lock_guard guard(pvt_lock);
  pvt_result = CURLE_ABORTED_BY_CALLBACK;
  return false;
}

bool curl_http_request::getinfo(std::int32_t property, void* out) {
  std::lock_guard guard(pvt_lock);
  if (!pvt_handle) return false;
  switch (property) {
    case response_code: {
      long code = 0;
      if (curl_easy_getinfo(pvt_handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return false;
      if (out) *static_cast<long*>(out) = code;
      return true;
    }
    case content_type:
    case server_address: {
      const char* text = nullptr;
      const CURLINFO info = property == content_type ? CURLINFO_CONTENT_TYPE : CURLINFO_PRIMARY_IP;
      if (curl_easy_getinfo(pvt_handle, info, &text) != CURLE_OK) return false;
      if (out) *static_cast<const char**>(out) = text;
      return true;
    }
    case content_length: {
      // Read as a 64-bit count: lengths of 4 GiB and more stay exact.
      curl_off_t length = -1;
      if (curl_easy_getinfo(pvt_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return false;
      if (out) *static_cast<double*>(out) = static_cast<double>(length);
      return true;
    }
    case server_port: {
      long port = 0;
      if (curl_easy_getinfo(pvt_handle, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK) return false;
      if (out) *static_cast<long*>(out) = port;
      return true;
    }
    default:
      return false;
  }
}

bool curl_http_request::getHeader(const char* name, std::string& value) {
  std::lock_guard guard(pvt_lock);
  if (!pvt_handle) return false;
  curl_header* header = nullptr;
  if (curl_easy_header(pvt_handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return false;
  value = header->value ? header->value : "";
  return true;
}

CURLcode curl_http_request::errorText(std::string& text) {
  std::lock_guard guard(pvt_lock);
  text.clear();
  if (pvt_result == CURLE_PARTIAL_FILE) text = "Transfer closed. ";
  if (pvt_result == CURLE_OPERATION_TIMEDOUT) {
    text = "Operation too slow. Less than 1 bytes/sec";
    if (pvt_info.timeout != 0) text += " transferred the last " + std::to_string(pvt_info.timeout) + " seconds";
    text += ". ";
  }
  text += curl_easy_strerror(pvt_result);
  return pvt_result;
}

// The callbacks run on the transfer's thread and call out without holding the
// request's lock: the owner's lock comes first (its getters take the request's
// lock under their own), so calling out under ours would invert that order.
// What they read under the lock is set before the transfer and only changed by it.
int curl_http_request::pvt_onProgress(void* cell, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  curl_http_request& self = **static_cast<curl_http_request**>(cell);
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  {
    std::lock_guard guard(self.pvt_lock);
    callback = self.pvt_callback;
    user = self.pvt_user;
  }
  return callback && callback->isCanceled(self, user) ? 1 : 0;
}

std::size_t curl_http_request::pvt_onWrite(char* data, std::size_t size, std::size_t count, void* cell) {
  curl_http_request& self = **static_cast<curl_http_request**>(cell);
  const std::size_t n = size * count;
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  bool first = false;
  {
    std::lock_guard guard(self.pvt_lock);
    callback = self.pvt_callback;
    user = self.pvt_user;
    first = self.pvt_firstData;
    self.pvt_firstData = false;
  }
  if (first && callback && !callback->receiveInfo(self, user)) return Refuse(n);
  if (callback && !callback->receiveData(self, user, data, n)) return Refuse(n);
  return n;
}

std::size_t curl_http_request::pvt_onRead(char* buffer, std::size_t size, std::size_t count, void* cell) {
  curl_http_request& self = **static_cast<curl_http_request**>(cell);
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  {
    std::lock_guard guard(self.pvt_lock);
    callback = self.pvt_callback;
    user = self.pvt_user;
  }
  std::size_t written = 0;
  if (callback && !callback->sendData(self, user, buffer, size * count, written)) return CURL_READFUNC_ABORT;
  return written;
}

}  // namespace qx::http
