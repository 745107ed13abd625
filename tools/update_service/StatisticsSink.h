#pragma once
// Keeps every statistics request in arrival order, in a file that tests read.
// A record is "METHOD TARGET LENGTH\n", then LENGTH bytes of body, then "\n":
// GET requests keep their query in the target, POST requests their body.
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "RequestHandler.h"

namespace update_service {

class StatisticsSink : public RequestHandler {
 public:
  // An empty path keeps nothing; the requests are still answered.
  explicit StatisticsSink(const std::filesystem::path& file);
  ~StatisticsSink() override;
  void Handle(Exchange& exchange) override;

 private:
  std::mutex pvt_lock;
  std::FILE* pvt_file = nullptr;
};

}  // namespace update_service
