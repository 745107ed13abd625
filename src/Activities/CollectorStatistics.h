#pragma once
// The statistics of an update or check-updates run as the collector it is given
// takes them: what each kind of event counts is one row of a table; each event is
// one call under that collector's lock (its handle takes the preferences lock
// first), whatever the call throws dropped. Kinds without a row count nothing.
#include "Activities/UpdateStatistics.h"

class StatisticsCollector;

class CollectorStatistics : public UpdateStatistics {
 public:
  explicit CollectorStatistics(StatisticsCollector& collector) : pvt_collector(collector) {}
  CollectorStatistics(const CollectorStatistics&) = delete;
  CollectorStatistics& operator=(const CollectorStatistics&) = delete;

  qx::String InstallationId() override;
  void Count(const UpdateEvent& event) override;

  // Whether the table has a row for the kind.
  static bool Counts(UpdateEventKind kind);

 private:
  StatisticsCollector& pvt_collector;
};
