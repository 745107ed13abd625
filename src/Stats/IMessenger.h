#pragma once
#include <string>

#include "Stats/StatisticsMessage.h"

namespace stats {

// Delivers statistics messages to one endpoint.
class IMessenger {
 public:
  IMessenger() = default;
  IMessenger(const IMessenger&) = delete;
  IMessenger& operator=(const IMessenger&) = delete;
  virtual ~IMessenger() = default;

  // Sets the endpoint's base URL and delivers what was queued before it was known.
  virtual void SetUrl(const std::string& url) = 0;
  // Delivers one message, in the order sent; returns at once.
  virtual void Send(const StatisticsMessage& message) = 0;
};

}  // namespace stats
