#pragma once
// The statistics of the update and check-updates runs, and of the launcher around
// them, as the collector it is given takes them: what each kind of event counts is
// one entry of a table that takes every kind by its type or lists it among those
// that count nothing, checked by the compiler; each event is one call under that
// collector's lock (its handle takes the preferences lock first), whatever the call
// throws dropped. Nothing outside the statistics tells the collector anything but
// through here.
#include "Activities/UpdateStatistics.h"

class StatisticsCollector;

class CollectorStatistics : public UpdateStatistics {
 public:
  explicit CollectorStatistics(StatisticsCollector& collector) : pvt_collector(collector) {}
  CollectorStatistics(const CollectorStatistics&) = delete;
  CollectorStatistics& operator=(const CollectorStatistics&) = delete;

  qx::String InstallationId() override;
  void Count(const UpdateEvent& event) override;
  void Count(const LauncherEvent& event) override;

  // Whether the table counts the event's kind.
  static bool Counts(const UpdateEvent& event);

 private:
  StatisticsCollector& pvt_collector;
};
