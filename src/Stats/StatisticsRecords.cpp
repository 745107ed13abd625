/*
 * Renews the report and keeps the run's session id, each under its own lock.
 */
#include "Stats/StatisticsRecords.h"

#include "Stats/StatisticsIdentifiers.h"

void StatisticsRecords::ResetReport() {
  // Built before the lock is taken, so loading the installation id does not hold up other threads.
  StatisticsReport fresh;
  *LockReport() = std::move(fresh);
}

std::string StatisticsRecords::InstallationId() { return LockReport()->id; }

void StatisticsRecords::SetSessionId(const std::string& id) {
  std::lock_guard guard(pvt_sessionLock);
  if (!pvt_sessionId.empty()) return;
  pvt_sessionId = id.empty() ? stats::NewGuidString() : id;
}

std::string StatisticsRecords::SessionId() const {
  std::lock_guard guard(pvt_sessionLock);
  return pvt_sessionId.empty() ? "unknown" : pvt_sessionId;
}
