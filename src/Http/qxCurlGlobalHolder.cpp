/*
 * Counts the users of libcurl's global state under one lock; the static holder itself takes the
 * first count and gives it back when it is destroyed.
 */
#include "Http/qxCurlGlobalHolder.h"

namespace qx::http {

curl_global_holder& curl_global_holder::instance() {
  static curl_global_holder holder;
  return holder;
}

curl_global_holder::curl_global_holder() { acquire(); }

curl_global_holder::~curl_global_holder() { release(); }

CURLcode curl_global_holder::acquire() {
  std::lock_guard guard(pvt_lock);
  // A failed initialisation is counted too, so later calls get the stored failure without another
  // try.
  if (pvt_count == 0) pvt_result = curl_global_init(CURL_GLOBAL_ALL);
  ++pvt_count;
  return pvt_result;
}

void curl_global_holder::release() {
  std::lock_guard guard(pvt_lock);
  if (pvt_count == 0) return;
  if (pvt_count == 1) {
    curl_global_cleanup();
    pvt_result = CURLE_FAILED_INIT;
  }
  --pvt_count;
}

CURLcode curl_global_holder::result() {
  std::lock_guard guard(pvt_lock);
  return pvt_result;
}

CURLcode curl_global_init_result() { return curl_global_holder::instance().result(); }

}  // namespace qx::http
