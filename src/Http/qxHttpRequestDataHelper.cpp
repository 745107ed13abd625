/*
 * Collects a reply body in a growing buffer that the owner can read while the transfer is still
 * running. Start empties the buffer, fills in the request and hands it to the base class to run;
 * the pieces then arrive in onReceiveData, which appends them. read copies any part out under the
 * helper's lock and leaves the buffer as it is, so the same bytes can be read again.
 */
#include "Http/qxHttpRequestDataHelper.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace qx::http {
namespace {

constexpr std::size_t kBufferStep = 1024;

// libcurl's escaping; false when it fails.
bool Escape(const std::string& text, std::string& escaped) {
  char* result = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!result) return false;
  escaped = result;
  curl_free(result);
  return true;
}

}  // namespace

std::string BuildPostBody(const std::string& query) {
  std::string body;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece[0] == '=') continue;
    // Only the first = splits: "a=b=c" gives the key a and the value "b=c", sent as "a=b%3Dc". A %
    // is escaped too, so "a=%20" goes out as "a=%2520".
    const std::size_t eq = piece.find('=');
    const std::string key = piece.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
    std::string escapedKey;
    if (!Escape(key, escapedKey)) continue;
    if (!body.empty()) body += '&';
    body += escapedKey + '=';
    std::string escapedValue;
    if (!value.empty() && Escape(value, escapedValue)) body += escapedValue;
  }
  return body;
}

// Ends the transfer while pvt_buffer still exists; the base class destructor runs only after the
// buffer is gone.
http_request_data_helper::~http_request_data_helper() { stop(true); }

bool http_request_data_helper::Start(const std::string& url, std::int32_t kind, std::int32_t timeout,
                                     std::int64_t maxBody, std::int64_t lowSpeedBytes, bool headOnly) {
  http_request_info info;
  {
    std::lock_guard guard(*this);
    pvt_buffer.clear();
    pvt_buffer.reserve(kBufferStep);
  }
  info.kind = kind;
  info.timeout = timeout;
  info.max_body = maxBody;
  info.low_speed_bytes = lowSpeedBytes;
  info.head_only = headOnly;
  info.head_text = headOnly;
  const std::size_t mark = url.find('?');
  if (mark == std::string::npos || kind != post) {
    info.url = url;
  } else {
    info.url = url.substr(0, mark);
    info.body = BuildPostBody(url.substr(mark + 1));
  }
  return startThread(info);
}

std::size_t http_request_data_helper::read(void* buffer, std::size_t size, std::size_t offset) {
  std::lock_guard guard(*this);
  const std::size_t received = pvt_buffer.size();
  if (!buffer || size == 0) return received;
  if (offset >= received) return 0;
  // With 10 bytes received, a size of 8 at offset 6 copies 4. The offset check above keeps the
  // unsigned subtraction from wrapping.
  const std::size_t count = std::min(received - offset, size);
  std::memcpy(buffer, pvt_buffer.data() + offset, count);
  return count;
}

// With 1000 bytes held at a capacity of 1024, a piece of 100 raises the reserve to 2124, the
// larger of 1000 + 100 + 1024 and 2 * 1024.
bool http_request_data_helper::onReceiveData(const char* data, std::size_t size) {
  if (!data || size == 0) return true;
  const std::size_t received = pvt_buffer.size();
  // Doubling keeps a large body from being copied once per piece.
  if (received + size >= pvt_buffer.capacity())
    pvt_buffer.reserve(std::max(received + size + kBufferStep, 2 * pvt_buffer.capacity()));
  pvt_buffer.insert(pvt_buffer.end(), data, data + size);
  return true;
}

}  // namespace qx::http
