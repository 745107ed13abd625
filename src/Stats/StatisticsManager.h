#pragma once
// The statistics sender: the storages that receive the XML report and one messenger
// per message kind. The application keeps one for the process and gives it to its
// collector; a test may make its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Stats/HttpMessenger.h"
#include "Stats/IStatisticStorage.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/StatisticsReport.h"

class StatisticsManager {
 public:
  // Starts one messenger per kind, without URLs; throws std::system_error when one
  // cannot start.
  StatisticsManager();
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

  // Writes the report as XML and hands it to every storage. False, with nothing
  // sent, when a patch's download time exceeds the whole download time by more than
  // a second, or when writing or storing fails. activeTarget: the last part of the
  // selected chain (UTF-8); read by the caller so that no other lock is taken here.
  bool SendReport(const StatisticsReport& report, const std::string& activeTarget);

  // Ends the messengers and the report requests against one clock: what the servers
  // take promptly is still delivered, transfers still running after 3 s are
  // aborted, and the wait ends after about 4 s whatever happens. The shell calls it
  // on its way out; the destructor does it otherwise. Sends afterwards go nowhere.
  void Shutdown();
  bool HasShutDown() const { return pvt_shutDown.load(); }

 private:
  // False when a thread had to be left behind.
  bool pvt_shutdown();

  std::recursive_mutex pvt_lock;
  std::vector<std::shared_ptr<stats::IStatisticStorage>> pvt_storages;
  std::vector<std::shared_ptr<stats::HttpMessenger>> pvt_messengers;
  std::atomic<bool> pvt_shutDown{false};
};
