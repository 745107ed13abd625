/*
 * Appends each request to one shared file while a lock keeps its record whole, then answers 200
 * with an empty body, whether or not a file is kept. A POST to /s with body "abc" becomes "POST /s
 * 3\nabc\n".
 */
#include "StatisticsSink.h"

#include <stdexcept>
#include <string>

namespace update_service {

StatisticsSink::StatisticsSink(const std::filesystem::path& file) {
  if (file.empty()) return;
  // Append mode keeps the records of earlier runs; binary mode keeps the body bytes equal to the
  // length written before them.
  pvt_file = std::fopen(file.c_str(), "ab");
  if (!pvt_file) throw std::runtime_error("cannot open the statistics file " + file.string());
}

StatisticsSink::~StatisticsSink() {
  if (pvt_file) std::fclose(pvt_file);
}

void StatisticsSink::Handle(Exchange& exchange) {
  const HttpRequest& request = exchange.Request();
  {
    // Written and flushed before the answer, so that a client that has its
    // answer finds its record.
    std::lock_guard guard(pvt_lock);
    if (pvt_file) {
      const std::string head = std::string(request.method_string()) + " " + std::string(request.target()) + " " +
                               std::to_string(request.body().size()) + "\n";
      std::fwrite(head.data(), 1, head.size(), pvt_file);
      std::fwrite(request.body().data(), 1, request.body().size(), pvt_file);
      std::fputc('\n', pvt_file);
      std::fflush(pvt_file);
    }
  }
  exchange.Reply(http::status::ok, "");
}

}  // namespace update_service
