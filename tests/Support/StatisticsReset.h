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

// Runs one step with the collector under its lock, as every caller does.
template <typename Step>
void WithCollector(Step step) {
  step(*StatisticsCollector::Lock());
}

}  // namespace qx::test
