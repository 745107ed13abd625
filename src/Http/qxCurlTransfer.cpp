#include "Http/qxCurlTransfer.h"

#include <algorithm>
#include <chrono>

#include "Http/qxCurlGlobalHolder.h"

namespace qx::http {
namespace {

// libcurl counts whole milliseconds from a moment of its own: its deadline may come
// a little before the same span has passed on this side.
constexpr std::chrono::milliseconds kClockSlack{50};
constexpr long kMaxRedirects = 10;
constexpr const char* kProtocols = "http,https";

// Any count other than the one offered makes libcurl abort the transfer.
std::size_t Refuse(std::size_t offered) { return offered == 0 ? 1 : 0; }

}  // namespace

curl_transfer::curl_transfer() = default;

curl_transfer::~curl_transfer() = default;

void curl_transfer::reset() {
  pvt_handle.reset();
  pvt_headers.reset();
  pvt_events = {};
  pvt_maxBody = 0;
  pvt_received = 0;
  pvt_overLimit = false;
  pvt_deadline = 0;
  pvt_lowSpeedTime = 0;
  pvt_lowSpeedLimit = 1;
  pvt_expired = time_limit::none;
}

CURLcode curl_transfer::prepare(const transfer_options& options, transfer_events events) {
  reset();
  if (const CURLcode global = curl_global_init_result(); global != CURLE_OK) return global;
  pvt_handle.reset(curl_easy_init());
  if (!pvt_handle) return CURLE_FAILED_INIT;
  curl_slist* list = nullptr;
  for (const std::string& line : options.headers) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (!longer) {
      curl_slist_free_all(list);
      return CURLE_OUT_OF_MEMORY;
    }
    list = longer;
  }
  pvt_headers.reset(list);
  pvt_events = std::move(events);
  pvt_maxBody = options.max_body;
  pvt_deadline = options.timeout;
  pvt_lowSpeedTime = options.low_speed_time;
  pvt_lowSpeedLimit = std::max(options.low_speed_limit, 1L);
  return pvt_configure(options);
}

CURLcode curl_transfer::pvt_configure(const transfer_options& options) {
  CURL* handle = pvt_handle.get();
  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, options.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  set(CURLOPT_PROTOCOLS_STR, kProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
#else
  set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, options.user_agent.c_str());
  if (pvt_headers) set(CURLOPT_HTTPHEADER, pvt_headers.get());
  set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout);
  if (options.low_speed_time > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, pvt_lowSpeedLimit);
    set(CURLOPT_LOW_SPEED_TIME, options.low_speed_time);
  }
  set(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(options.max_recv_speed));
  set(CURLOPT_TIMEOUT, options.timeout);
  // A reply that announces too much is refused before its body; one that sends
  // more than it announced, or announces nothing, is cut by the write hook.
  if (options.max_body > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
  // Redirects are followed but limited; verbose output stays off (it would print
  // the request's identifiers) and TLS verification keeps libcurl's defaults.
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_NOSIGNAL, 1L);
  // The progress hook runs also while nothing arrives, so a cancel is seen at once.
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &curl_transfer::pvt_onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  if (options.buffer_size > 0) set(CURLOPT_BUFFERSIZE, options.buffer_size);
  set(CURLOPT_WRITEFUNCTION, &curl_transfer::pvt_onWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  switch (options.method) {
    case transfer_options::method_get:
      break;
    case transfer_options::method_post:
      if (!options.post_body.empty()) {
        set(CURLOPT_POST, 1L);
        // With its size given first the body may hold any byte.
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.post_body.size()));
        set(CURLOPT_COPYPOSTFIELDS, options.post_body.c_str());
      }
      break;
    case transfer_options::method_upload:
      set(CURLOPT_UPLOAD, 1L);
      set(CURLOPT_READFUNCTION, &curl_transfer::pvt_onRead);
      set(CURLOPT_READDATA, static_cast<void*>(this));
      break;
    case transfer_options::method_head:
      set(CURLOPT_NOBODY, 1L);
      break;
    case transfer_options::method_head_text:
      set(CURLOPT_HEADER, 1L);
      set(CURLOPT_NOBODY, 1L);
      break;
  }
  return rc;
}

CURLcode curl_transfer::run() {
  if (!pvt_handle) return CURLE_FAILED_INIT;
  pvt_expired = time_limit::none;
  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = curl_easy_perform(pvt_handle.get());
  if (pvt_overLimit) return CURLE_FILESIZE_EXCEEDED;
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // libcurl gives both limits one code. A transfer that ran out of time once its
    // deadline had come ended by it (libcurl looks at the deadline first), though
    // bytes may have been flowing all along; the low-speed rule ends one earlier.
    const auto lasted = std::chrono::steady_clock::now() - started;
    if (pvt_deadline > 0 && lasted + kClockSlack >= std::chrono::seconds(pvt_deadline)) {
      pvt_expired = time_limit::deadline;
    } else if (pvt_lowSpeedTime > 0) {
      pvt_expired = time_limit::low_speed;
    }
  }
  return rc;
}

std::string curl_transfer::expired_limit_text() const {
  switch (pvt_expired) {
    case time_limit::deadline:
      return "Deadline passed: no whole reply within " + std::to_string(pvt_deadline) + " seconds. ";
    case time_limit::low_speed:
      return "Operation too slow. Less than " + std::to_string(pvt_lowSpeedLimit) + " bytes/sec. ";
    case time_limit::none:
      break;
  }
  return std::string();
}

bool curl_transfer::header(const char* name, std::string& value) const {
  if (!pvt_handle) return false;
  curl_header* found = nullptr;
  if (curl_easy_header(pvt_handle.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK || !found) return false;
  value = found->value ? found->value : "";
  return true;
}

int curl_transfer::pvt_onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const transfer_events& events = static_cast<curl_transfer*>(self)->pvt_events;
  return events.canceled && events.canceled() ? 1 : 0;
}

std::size_t curl_transfer::pvt_onWrite(char* data, std::size_t size, std::size_t count, void* selfPointer) {
  curl_transfer& self = *static_cast<curl_transfer*>(selfPointer);
  const std::size_t n = size * count;
  if (self.pvt_maxBody > 0 && self.pvt_received + static_cast<std::int64_t>(n) > self.pvt_maxBody) {
    self.pvt_overLimit = true;
    return Refuse(n);
  }
  self.pvt_received += static_cast<std::int64_t>(n);
  if (self.pvt_events.receive && !self.pvt_events.receive(data, n)) return Refuse(n);
  return n;
}

std::size_t curl_transfer::pvt_onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  const transfer_events& events = static_cast<curl_transfer*>(self)->pvt_events;
  std::size_t written = 0;
  if (events.send && !events.send(buffer, size * count, written)) return CURL_READFUNC_ABORT;
  return written;
}

}  // namespace qx::http
