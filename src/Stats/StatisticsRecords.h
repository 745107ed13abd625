#pragma once
// What a statistics collector counts into: the XML report and the update data, both
// guarded by one recursive lock (which the locked handles below hold for as long as
// they live), and the run's session id, which every launcher message carries.
#include <mutex>
#include <string>

#include "Base/qxLocked.h"
#include "Stats/StatisticsReport.h"
#include "Stats/StatisticsUpdateData.h"

class StatisticsRecords {
 public:
  StatisticsRecords() = default;
  StatisticsRecords(const StatisticsRecords&) = delete;
  StatisticsRecords& operator=(const StatisticsRecords&) = delete;

  using LockedReport = qx::utils::Locked<StatisticsReport, std::recursive_mutex>;
  using LockedUpdateData = qx::utils::Locked<StatisticsUpdateData, std::recursive_mutex>;
  LockedReport LockReport() { return {pvt_lock, pvt_report}; }
  LockedUpdateData LockUpdateData() { return {pvt_lock, pvt_updateData}; }

  // A fresh report: a new installation id and date, "unknown" texts, all else empty.
  void ResetReport();
  // The report's installation id.
  std::string InstallationId();

  // Stores the run's session id once: the given text, or a new GUID text when it is
  // empty. Later calls change nothing.
  void SetSessionId(const std::string& id);
  // The session id, "unknown" before one is set.
  std::string SessionId() const;

 private:
  std::recursive_mutex pvt_lock;
  StatisticsReport pvt_report;
  StatisticsUpdateData pvt_updateData;
  mutable std::mutex pvt_sessionLock;
  std::string pvt_sessionId;
};
