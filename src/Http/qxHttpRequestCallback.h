#pragma once
#include <cstddef>
#include <cstdint>

namespace qx::http {

class curl_http_request;

// How a transfer reports to its owner, on the transfer's thread. The owner is
// never deleted through this interface.
class http_request_callback {
 public:
  // True aborts the transfer.
  virtual bool isCanceled(curl_http_request&, std::int32_t) { return false; }
  // Fills at most capacity bytes of an upload; false aborts it, 0 bytes ends it.
  virtual bool sendData(curl_http_request&, std::int32_t, char*, std::size_t, std::size_t& written) {
    written = 0;
    return true;
  }
  // The status and headers are known and no body byte has come yet; called
  // once per successful transfer. False aborts the transfer.
  virtual bool receiveInfo(curl_http_request&, std::int32_t) { return true; }
  // One piece of the body; false aborts the transfer.
  virtual bool receiveData(curl_http_request&, std::int32_t, const char*, std::size_t) { return true; }

 protected:
  ~http_request_callback() = default;
};

}  // namespace qx::http
