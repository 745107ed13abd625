#pragma once
// The process-wide holder of the statistics being collected: the report and the
// update data, both guarded by the manager's one recursive lock, which the locked
// handles below hold for as long as they live.
#include <mutex>

#include "Stats/StatisticsReport.h"
#include "Stats/StatisticsUpdateData.h"

template <typename T>
class StatisticsLocked {
 public:
  StatisticsLocked(std::recursive_mutex& lock, T& value) : pvt_lock(lock), pvt_value(&value) {}

  T* operator->() const { return pvt_value; }
  T& operator*() const { return *pvt_value; }

 private:
  std::unique_lock<std::recursive_mutex> pvt_lock;
  T* pvt_value;
};

class StatisticsManager {
 public:
  static StatisticsManager& Instance();

  StatisticsLocked<StatisticsReport> LockReport() { return {pvt_lock, pvt_report}; }
  StatisticsLocked<StatisticsUpdateData> LockUpdateData() { return {pvt_lock, pvt_updateData}; }

 private:
  StatisticsManager() = default;

  std::recursive_mutex pvt_lock;
  StatisticsReport pvt_report;
  StatisticsUpdateData pvt_updateData;
};

StatisticsLocked<StatisticsReport> GetLockedStatisticsReport();
StatisticsLocked<StatisticsUpdateData> GetLockedStatisticsUpdateData();
