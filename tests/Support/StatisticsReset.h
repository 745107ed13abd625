#pragma once
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"

namespace qx::test {

// Puts the process-wide statistics back to their start: no phases, no events URL, no
// pending report, no current part source, fresh report and update data.
inline void ResetStatistics() {
  const StatisticsCollector::Handle collector = StatisticsCollector::Lock();
  collector->ResetAfterReport();
  collector->SetCurrentPartSource(nullptr);
  *GetLockedStatisticsReport() = StatisticsReport{};
  *GetLockedStatisticsUpdateData() = StatisticsUpdateData{};
}

// Fresh statistics for a test, and again for the next one when it ends: the
// actions and activities a test runs report into the process's collector.
class ScopedStatistics {
 public:
  ScopedStatistics() { ResetStatistics(); }
  ~ScopedStatistics() { ResetStatistics(); }
  ScopedStatistics(const ScopedStatistics&) = delete;
  ScopedStatistics& operator=(const ScopedStatistics&) = delete;
};

// Runs one step with the collector under its lock, as every caller does.
template <typename Step>
void WithCollector(Step step) {
  step(*StatisticsCollector::Lock());
}

}  // namespace qx::test
