#pragma once
// A request helper that keeps the reply body in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Http/qxHttpRequestHelper.h"

namespace qx::http {

class http_request_data_helper : public http_request_helper {
 public:
  explicit http_request_data_helper(const transfer_limits& limits = {}) : http_request_helper(limits) {}
  ~http_request_data_helper() override;

  // Starts a transfer of the given kind and time limit (seconds, 0 for none);
  // a body of more than maxBody bytes (0 for any size) fails it, and so does a
  // transfer slower than lowSpeedBytes a second for the low-speed time (0: the
  // helper's floor of 1 byte a second). For a post, the query after the first
  // "?" becomes the form body, each key and value escaped again. headOnly asks for
  // the headers alone (HEAD), whose text is then kept as the body. False while a
  // transfer runs.
  bool Start(const std::string& url, std::int32_t kind, std::int32_t timeout, std::int64_t maxBody = 0,
             std::int64_t lowSpeedBytes = 0, bool headOnly = false);

  // With a null buffer or a size of 0: the number of bytes received so far.
  // Otherwise copies what there is from offset on, at most size bytes.
  std::size_t read(void* buffer, std::size_t size, std::size_t offset);

 protected:
  bool onReceiveData(const char* data, std::size_t size) override;

 private:
  std::vector<char> pvt_buffer;
};

// The form body a post carries for the query of a URL ("x=1&&=y&z" gives "x=1&z=").
std::string BuildPostBody(const std::string& query);

}  // namespace qx::http
