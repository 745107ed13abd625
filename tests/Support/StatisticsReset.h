#pragma once
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"

namespace qx::test {

// Puts the process-wide statistics back to their start: no phases, no events URL, no
// pending report, fresh report and update data. The collector keeps its settings.
inline void ResetStatistics() {
  const StatisticsCollector::Handle collector = StatisticsCollector::Lock();
  collector->ResetAfterReport();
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

// The process's collector reads the given settings for as long as the guard lives,
// then those it had before.
class ScopedStatisticsSettings {
 public:
  explicit ScopedStatisticsSettings(const StatisticsSettings& settings)
      : pvt_previous(StatisticsCollector::Instance().SetSettings(&settings)) {}
  ~ScopedStatisticsSettings() { StatisticsCollector::Instance().SetSettings(pvt_previous); }
  ScopedStatisticsSettings(const ScopedStatisticsSettings&) = delete;
  ScopedStatisticsSettings& operator=(const ScopedStatisticsSettings&) = delete;

 private:
  const StatisticsSettings* pvt_previous;
};

// Runs one step with the collector under its lock, as every caller does.
template <typename Step>
void WithCollector(Step step) {
  step(*StatisticsCollector::Lock());
}

}  // namespace qx::test
