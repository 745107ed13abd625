#include "Stats/StatisticsManager.h"

StatisticsManager& StatisticsManager::Instance() {
  static StatisticsManager manager;
  return manager;
}

StatisticsLocked<StatisticsReport> GetLockedStatisticsReport() { return StatisticsManager::Instance().LockReport(); }

StatisticsLocked<StatisticsUpdateData> GetLockedStatisticsUpdateData() {
  return StatisticsManager::Instance().LockUpdateData();
}
