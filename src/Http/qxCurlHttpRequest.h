#pragma once
// One HTTP transfer over a libcurl easy handle, run to its end on the calling
// thread and reported step by step to an http_request_callback.
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "Http/qxCurlTransfer.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestCallback.h"
#include "Http/qxHttpRequestInfo.h"

#include "Base/qxSync.h"

namespace qx::http {

class curl_http_request {
 public:
  // Properties of the last transfer and the type each one writes to getinfo's out.
  enum info_property : std::int32_t {
    response_code = 0,   // long
    content_type = 1,    // const char*, owned by libcurl
    content_length = 2,  // double; -1 when unknown
    server_address = 3,  // const char*, owned by libcurl
    server_port = 4,     // long
  };

  // Every transfer of the request keeps the low-speed rule of the given limits.
  explicit curl_http_request(const transfer_limits& limits = {});
  ~curl_http_request();
  curl_http_request(const curl_http_request&) = delete;
  curl_http_request& operator=(const curl_http_request&) = delete;

  // Runs one transfer. True when it completed and the callback accepted it;
  // otherwise the reason is the result code.
  bool perform(const http_request_info& info, http_request_callback* callback, std::int32_t user);
  // out may be null when only the success is wanted.
  bool getinfo(std::int32_t property, void* out);
  // The value of a response header of the last transfer (the last request of a
  // redirect chain); false when it was not sent.
  bool getHeader(const char* name, std::string& value);
  // A text for the last result code; returns the code.
  CURLcode errorText(std::string& text);
  void reset();

 private:
  bool pvt_onProgress();
  bool pvt_onWrite(const char* data, std::size_t size);
  bool pvt_onRead(char* buffer, std::size_t capacity, std::size_t& written);
  bool pvt_prepare(const http_request_info& info, http_request_callback* callback, std::int32_t user);

  utils::CriticalSection pvt_lock;
  const long pvt_lowSpeedTime;
  curl_transfer pvt_transfer;
  CURLcode pvt_result = CURLE_OK;
  bool pvt_firstData = true;
  http_request_info pvt_info;
  http_request_callback* pvt_callback = nullptr;
  std::int32_t pvt_user = 0;
};

}  // namespace qx::http
