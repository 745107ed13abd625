#pragma once
#include <string>

namespace stats {

// A receiver of the XML statistics report.
class IStatisticStorage {
 public:
  IStatisticStorage() = default;
  IStatisticStorage(const IStatisticStorage&) = delete;
  IStatisticStorage& operator=(const IStatisticStorage&) = delete;
  virtual ~IStatisticStorage() = default;

  // Hands over one report document (UTF-8).
  virtual void Store(const std::string& text) = 0;
};

}  // namespace stats
