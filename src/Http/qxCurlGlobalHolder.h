#pragma once
// libcurl's process-wide initialisation, counted: the first use initialises it,
// the last release (at process exit, or later on a thread that still needed it)
// cleans it up.
#include <curl/curl.h>

#include <cstdint>

#include "Base/qxSync.h"

namespace qx::http {

class curl_global_holder {
 public:
  static curl_global_holder& instance();

  // Initialises libcurl when the count is 0, then counts; returns the result of
  // the initialisation.
  CURLcode acquire();
  // Uncounts; the last one cleans libcurl up, and transfers fail until the next acquire.
  void release();
  CURLcode result();

 private:
  curl_global_holder();
  ~curl_global_holder();

  utils::CriticalSection pvt_lock;
  std::int32_t pvt_count = 0;
  CURLcode pvt_result = CURLE_OK;
};

// The stored result of the initialisation; the first call initialises libcurl.
CURLcode curl_global_init_result();

}  // namespace qx::http
