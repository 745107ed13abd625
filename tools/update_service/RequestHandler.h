#pragma once
#include "Exchange.h"

namespace update_service {

// Answers the requests under one path prefix (files, statistics, and what later
// parts of the service add).
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual void Handle(Exchange& exchange) = 0;
};

}  // namespace update_service
