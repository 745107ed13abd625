#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx::http {

enum http_request_kind : std::int32_t {
  post = 0,    // the body, when there is one, goes as a form POST; else a GET
  upload = 1,  // chunked upload pulled from the callback's sendData
  get = 2,     // a plain GET (so is any other value)
};

// The description of one request.
struct http_request_info {
  std::string url;  // already escaped; passed on unchanged
  std::int32_t kind = post;
  std::vector<std::string> headers;  // complete header lines, sent after the fixed ones
  std::string body;                  // form text of a post
  bool head_only = false;
  bool head_text = false;  // with head_only: the headers' text handed on as the body
  std::int64_t max_recv_speed = 0;  // bytes per second; 0 for no limit
  std::int32_t timeout = 0;         // seconds for the whole transfer; 0 for none
  std::int64_t max_body = 0;        // bytes the reply may bring; 0 for no limit
  // Bytes per second below which the low-speed time ends the transfer; 0 keeps 1.
  std::int64_t low_speed_bytes = 0;
};

}  // namespace qx::http
