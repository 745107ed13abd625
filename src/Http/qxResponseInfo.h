#pragma once
#include <cstdint>
#include <string>

namespace qx::http {

// What one file download did.
struct ResponseInfo {
  std::int64_t received = 0;  // body bytes this transfer wrote (not what was on disk before)
  std::int64_t total = 0;     // the expected size of the whole file, set at completion
  std::int64_t start_time = 0;  // GetTickSeconds at the start
  std::int64_t end_time = 0;    // GetTickSeconds at completion (the start until then)
  std::string server_address;
  std::int32_t server_port = 0;

  // Clears the numbers; the address stays.
  void clear() {
    received = total = start_time = end_time = 0;
    server_port = 0;
  }
};

}  // namespace qx::http
