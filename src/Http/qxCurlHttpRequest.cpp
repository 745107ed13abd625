/*
 * Turns an http_request_info into transfer_options, runs them on its own curl_transfer and passes
 * the events to an http_request_callback. perform prepares under pvt_lock but runs without it;
 * meanwhile the hooks ask isCanceled, announce the reply once with receiveInfo and hand its bytes
 * to receiveData, or pull an upload from sendData. The handle outlives perform, so getinfo,
 * getHeader and errorText answer for that transfer until reset or the next perform.
 */
#include "Http/qxCurlHttpRequest.h"

namespace qx::http {
namespace {

constexpr long kConnectTimeoutSeconds = 60;
// Larger receive pieces: fewer system calls and callbacks per byte.
constexpr long kReceiveBufferSize = 100 * 1024;

// head_only outranks kind: a post with it set asks for headers only, and its body is not sent.
transfer_options::method_kind MethodOf(const http_request_info& info) {
  if (info.head_only) return info.head_text ? transfer_options::method_head_text : transfer_options::method_head;
  if (info.kind == upload) return transfer_options::method_upload;
  if (info.kind == post) return transfer_options::method_post;
  return transfer_options::method_get;
}

}  // namespace

// Only the low-speed time is taken from the limits; deadline and body cap come with each
// http_request_info.
curl_http_request::curl_http_request(const transfer_limits& limits) : pvt_lowSpeedTime(limits.low_speed_time) {}

curl_http_request::~curl_http_request() { reset(); }

void curl_http_request::reset() {
  std::lock_guard guard(pvt_lock);
  pvt_transfer.reset();
  pvt_result = CURLE_OK;
  pvt_firstData = true;
  pvt_callback = nullptr;
  pvt_user = 0;
}

bool curl_http_request::pvt_prepare(const http_request_info& info, http_request_callback* callback,
                                    std::int32_t user) {
  // perform already holds pvt_lock and reset takes it again, so the lock must let the same thread
  // enter twice.
  reset();
  pvt_info = info;
  transfer_options options;
  options.url = info.url;
  options.method = MethodOf(info);
  if (info.kind == post) options.post_body = info.body;
  options.headers = {"Content-Type: application/xml;charset=UTF-8", "Accept: text/html, text/xml, text/*, */*",
                     "Connection: Keep-Alive"};
  options.headers.insert(options.headers.end(), info.headers.begin(), info.headers.end());
  // libcurl is given no upload size, so the body goes out in chunks until the send hook accepts
  // with zero bytes written.
  if (info.kind == upload) options.headers.emplace_back("Transfer-Encoding: chunked");
  options.user_agent = "qx::http::curl_http_request 1.1";
  options.connect_timeout = kConnectTimeoutSeconds;
  options.low_speed_time = pvt_lowSpeedTime;
  // Zero leaves the default floor of 1 byte per second, which counts only when the low-speed time
  // is above 0.
  if (info.low_speed_bytes > 0) options.low_speed_limit = static_cast<long>(info.low_speed_bytes);
  options.max_recv_speed = info.max_recv_speed;
  options.timeout = info.timeout;
  options.max_body = info.max_body;
  options.buffer_size = kReceiveBufferSize;

  transfer_events events;
  events.canceled = [this] { return pvt_onProgress(); };
  events.receive = [this](const char* data, std::size_t size) { return pvt_onWrite(data, size); };
  events.send = [this](char* buffer, std::size_t capacity, std::size_t& written) {
    return pvt_onRead(buffer, capacity, written);
  };
  pvt_result = pvt_transfer.prepare(options, std::move(events));
  if (pvt_result != CURLE_OK) return false;
  // Set only after a successful prepare, and after reset has cleared them; the hooks first need
  // them in run.
  pvt_callback = callback;
  pvt_user = user;
  return true;
}

bool curl_http_request::perform(const http_request_info& info, http_request_callback* callback,
                                std::int32_t user) {
  {
    std::lock_guard guard(pvt_lock);
    if (!pvt_prepare(info, callback, user)) return false;
  }
  // Not under the lock: the hooks take it themselves.
  const CURLcode rc = pvt_transfer.run();

  http_request_callback* owner = nullptr;
  std::int32_t ownerUser = 0;
  {
    std::lock_guard guard(pvt_lock);
    pvt_result = rc;
    if (rc != CURLE_OK) return false;
    // pvt_onWrite clears the flag at the first bytes, so here receiveInfo has already been called
    // and must not be called twice.
    if (!pvt_firstData) return true;
    owner = pvt_callback;
    ownerUser = pvt_user;
  }
  // A reply without body: its information is complete only now.
  if (!owner || owner->receiveInfo(*this, ownerUser)) return true;
  std::lock_guard guard(pvt_lock);
  // libcurl itself ended with success, so the callback's refusal is stored as the result for
  // errorText to report.
  pvt_result = CURLE_ABORTED_BY_CALLBACK;
  return false;
}

bool curl_http_request::getinfo(std::int32_t property, void* out) {
  std::lock_guard guard(pvt_lock);
  switch (property) {
    case response_code:
    case server_port: {
      long value = 0;
      if (!pvt_transfer.info(property == response_code ? CURLINFO_RESPONSE_CODE : CURLINFO_PRIMARY_PORT, value))
        return false;
      if (out) *static_cast<long*>(out) = value;
      return true;
    }
    case content_type:
    case server_address: {
      const char* text = nullptr;
      if (!pvt_transfer.info(property == content_type ? CURLINFO_CONTENT_TYPE : CURLINFO_PRIMARY_IP, text))
        return false;
      // The text stays owned by the handle, so it must be copied before reset or the next perform;
      // it is null when the server sent no content type.
      if (out) *static_cast<const char**>(out) = text;
      return true;
    }
    case content_length: {
      // Read as a 64-bit count: lengths of 4 GiB and more stay exact.
      curl_off_t length = -1;
      if (!pvt_transfer.info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, length)) return false;
      // A double holds whole numbers exactly up to 2^53, far beyond 4 GiB.
      if (out) *static_cast<double*>(out) = static_cast<double>(length);
      return true;
    }
    default:
      return false;
  }
}

bool curl_http_request::getHeader(const char* name, std::string& value) {
  std::lock_guard guard(pvt_lock);
  return pvt_transfer.header(name, value);
}

// Puts the specific cause before libcurl's general text: a 30-second deadline gives "Deadline
// passed: no whole reply within 30 seconds. " and then the text for the code.
CURLcode curl_http_request::errorText(std::string& text) {
  std::lock_guard guard(pvt_lock);
  text.clear();
  if (pvt_result == CURLE_PARTIAL_FILE) text = "Transfer closed. ";
  if (pvt_result == CURLE_OPERATION_TIMEDOUT) {
    // Which limit ended it: a server that drips bytes until the deadline was not silent.
    text = pvt_transfer.expired_limit_text();
    if (text.empty()) text = "Operation too slow. Less than 1 bytes/sec. ";
  }
  text += curl_easy_strerror(pvt_result);
  return pvt_result;
}

// The hooks run on the transfer's thread and call out without holding the
// request's lock: the owner's lock comes first (its getters take the request's
// lock under their own), so calling out under ours would invert that order.
// What they read under the lock is set before the transfer and only changed by it.
bool curl_http_request::pvt_onProgress() {
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  {
    std::lock_guard guard(pvt_lock);
    callback = pvt_callback;
    user = pvt_user;
  }
  return callback && callback->isCanceled(*this, user);
}

bool curl_http_request::pvt_onWrite(const char* data, std::size_t size) {
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  bool first = false;
  {
    std::lock_guard guard(pvt_lock);
    callback = pvt_callback;
    user = pvt_user;
    first = pvt_firstData;
    // Cleared before the callback runs, so even a refused receiveInfo is not repeated for this
    // transfer.
    pvt_firstData = false;
  }
  // Without a callback the bytes count as taken and are dropped, so the transfer can still
  // complete.
  if (!callback) return true;
  if (first && !callback->receiveInfo(*this, user)) return false;
  return callback->receiveData(*this, user, data, size);
}

bool curl_http_request::pvt_onRead(char* buffer, std::size_t capacity, std::size_t& written) {
  http_request_callback* callback = nullptr;
  std::int32_t user = 0;
  {
    std::lock_guard guard(pvt_lock);
    callback = pvt_callback;
    user = pvt_user;
  }
  written = 0;
  // Without a callback, true with zero bytes written ends the upload as an empty body; false from
  // sendData aborts it.
  return !callback || callback->sendData(*this, user, buffer, capacity, written);
}

}  // namespace qx::http
