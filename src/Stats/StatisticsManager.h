#pragma once
// The process-wide holder of the statistics being collected and of the means of
// sending them: the report and the update data, both guarded by the manager's one
// recursive lock (which the locked handles below hold for as long as they live), the
// storages that receive the XML report, and one messenger per message kind.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/qxLocked.h"
#include "Stats/HttpMessenger.h"
#include "Stats/IStatisticStorage.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/StatisticsReport.h"
#include "Stats/StatisticsUpdateData.h"

class StatisticsManager {
 public:
  static StatisticsManager& Instance();
  // Shuts down unless that was done already.
  ~StatisticsManager();
  StatisticsManager(const StatisticsManager&) = delete;
  StatisticsManager& operator=(const StatisticsManager&) = delete;

  // Hands the message to the messenger of its kind; a kind without a messenger is
  // dropped.
  void Send(const StatisticsMessage& message);
  // The messenger of a kind (0 or 1); null for any other kind.
  std::shared_ptr<stats::IMessenger> GetMessenger(std::int32_t kind) const;

  void ClearStorages();
  void AddStorage(std::shared_ptr<stats::IStatisticStorage> storage);

  using LockedReport = qx::utils::Locked<StatisticsReport, std::recursive_mutex>;
  using LockedUpdateData = qx::utils::Locked<StatisticsUpdateData, std::recursive_mutex>;
  LockedReport LockReport() { return {pvt_lock, pvt_report}; }
  LockedUpdateData LockUpdateData() { return {pvt_lock, pvt_updateData}; }

  // A fresh report: a new installation id and date, "unknown" texts, all else empty.
  void ResetReport();
  // Writes the report as XML and hands it to every storage. False, with nothing
  // sent, when a patch's download time exceeds the whole download time by more than
  // a second, or when writing or storing fails. activeTarget: the last part of the
  // selected chain (UTF-8); read by the caller so that no other lock is taken here.
  bool SendReport(const std::string& activeTarget);

  // Ends the messengers and the report requests against one clock: what the servers
  // take promptly is still delivered, transfers still running after 3 s are
  // aborted, and the wait ends after about 4 s whatever happens. The shell calls it
  // on its way out; the destructor does it otherwise. Sends afterwards go nowhere.
  void Shutdown();
  bool HasShutDown() const { return pvt_shutDown.load(); }

  // New messengers without URLs in place of the old ones, which end as at exit: a
  // test's messages never go to the endpoint of an earlier test.
  void RenewMessengersForTesting();

 private:
  StatisticsManager();

  // False when a thread had to be left behind.
  bool pvt_shutdown();

  std::recursive_mutex pvt_lock;
  std::vector<std::shared_ptr<stats::IStatisticStorage>> pvt_storages;
  StatisticsReport pvt_report;
  StatisticsUpdateData pvt_updateData;
  std::vector<std::shared_ptr<stats::HttpMessenger>> pvt_messengers;
  std::atomic<bool> pvt_shutDown{false};
};

StatisticsManager::LockedReport GetLockedStatisticsReport();
StatisticsManager::LockedUpdateData GetLockedStatisticsUpdateData();
