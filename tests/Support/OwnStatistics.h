#pragma once
#include <memory>

#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"

namespace qx::test {

// A statistics collector of the test's own, with a sender of its own whose
// messengers have no URL until the test gives them one: what the actions, the
// activities and the statistics a test runs report into, gone with the test. A
// fixture derives from it to name them `sender` and `collector`.
struct OwnStatistics {
  StatisticsManager sender;
  StatisticsCollector collector{sender};
};

// A collector of the test's own (OwnStatistics) reading the given settings, which
// must outlive it; Renew puts a new one in its place, so that each case of a table
// starts from fresh statistics.
class CaseStatistics {
 public:
  explicit CaseStatistics(const StatisticsSettings* settings = nullptr) : pvt_settings(settings) { Renew(); }

  void Renew() {
    pvt_own.reset();
    pvt_own = std::make_unique<OwnStatistics>();
    pvt_own->collector.SetSettings(pvt_settings);
  }

  StatisticsCollector& Collector() { return pvt_own->collector; }
  StatisticsRecords& Records() { return pvt_own->collector.Records(); }
  StatisticsManager& Sender() { return pvt_own->sender; }
  // Runs one step with the collector under its lock, as every caller does.
  template <typename Step>
  void With(Step step) {
    step(*Collector().Hold());
  }

 private:
  const StatisticsSettings* pvt_settings;
  std::unique_ptr<OwnStatistics> pvt_own;
};

// The collector reads the given settings for as long as the guard lives, then
// those it had before.
class ScopedStatisticsSettings {
 public:
  ScopedStatisticsSettings(StatisticsCollector& collector, const StatisticsSettings& settings)
      : pvt_collector(collector), pvt_previous(collector.SetSettings(&settings)) {}
  ~ScopedStatisticsSettings() { pvt_collector.SetSettings(pvt_previous); }
  ScopedStatisticsSettings(const ScopedStatisticsSettings&) = delete;
  ScopedStatisticsSettings& operator=(const ScopedStatisticsSettings&) = delete;

 private:
  StatisticsCollector& pvt_collector;
  const StatisticsSettings* pvt_previous;
};

}  // namespace qx::test
