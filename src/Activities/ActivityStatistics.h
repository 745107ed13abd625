#pragma once
// The activities' one way into the statistics collector: under its lock, and
// never letting a failure of the statistics reach the work that reports.
#include <mutex>

#include "Stats/StatisticsCollector.h"

namespace qx::activities {

template <typename Report>
void ReportStatistics(Report&& report) {
  try {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    std::lock_guard guard(collector.GetLock());
    report(collector);
  } catch (...) {
  }
}

}  // namespace qx::activities
