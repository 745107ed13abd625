#pragma once
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"

namespace qx::test {

// Puts the process-wide statistics back to their start: no phases, no current part,
// fresh report and update data.
inline void ResetStatistics() {
  StatisticsCollector& collector = StatisticsCollector::Instance();
  std::lock_guard guard(collector.GetLock());
  collector.SetReportPhase(StatisticsCollector::PHASE_NONE);
  collector.SetPartPhase(StatisticsCollector::PHASE_NONE);
  collector.SetCurrentPartSource(nullptr);
  *GetLockedStatisticsReport() = StatisticsReport{};
  *GetLockedStatisticsUpdateData() = StatisticsUpdateData{};
}

}  // namespace qx::test
