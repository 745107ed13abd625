/*
 * Sends each statistics message to the messenger of its kind and hands written XML reports to the
 * registered storages. The messenger list is filled by the constructor and not changed afterwards,
 * so it is read without a lock, while pvt_lock guards the storages. Shutdown and the destructor
 * share pvt_shutdown, whose atomic flag lets only the first call do the work.
 */
#include "Stats/StatisticsManager.h"

#include "Base/qxLog.h"
#include "Http/qxCurlGlobalHolder.h"
#include "Stats/ShutdownWatch.h"
#include "Stats/StatisticsReportXml.h"
#include "Stats/stats_storage_http.h"

namespace {

std::vector<std::shared_ptr<stats::HttpMessenger>> NewMessengers() {
  std::vector<std::shared_ptr<stats::HttpMessenger>> messengers;
  // The push order makes a kind its own index in the list, which GetMessenger relies on.
  for (std::int32_t kind = StatisticsMessage::KIND_EVENTS; kind <= StatisticsMessage::KIND_LAUNCHER; ++kind) {
    messengers.push_back(std::make_shared<stats::HttpMessenger>());
  }
  return messengers;
}

}  // namespace

StatisticsManager::StatisticsManager() {
  // libcurl's global state and the report requests are built first, so that they
  // are gone only after the manager.
  qx::http::curl_global_holder::instance();
  stats::HttpStorage::CountRunningRequests();
  pvt_messengers = NewMessengers();
}

// Too late to log: the log may be gone.
StatisticsManager::~StatisticsManager() { pvt_shutdown(); }

void StatisticsManager::Send(const StatisticsMessage& message) {
  if (const auto messenger = GetMessenger(message.GetKind())) messenger->Send(message);
}

std::shared_ptr<stats::IMessenger> StatisticsManager::GetMessenger(std::int32_t kind) const {
  if (kind < 0 || static_cast<std::size_t>(kind) >= pvt_messengers.size()) return nullptr;
  return pvt_messengers[static_cast<std::size_t>(kind)];
}

void StatisticsManager::ClearStorages() {
  std::lock_guard guard(pvt_lock);
  pvt_storages.clear();
}

void StatisticsManager::AddStorage(std::shared_ptr<stats::IStatisticStorage> storage) {
  std::lock_guard guard(pvt_lock);
  pvt_storages.push_back(std::move(storage));
}

bool StatisticsManager::SendReport(const StatisticsReport& report, const std::string& activeTarget) {
  std::lock_guard guard(pvt_lock);
  // Compared in 64 bits so that the + 1 cannot wrap: with a total of 10, a patch time of 11 passes
  // and 12 is refused.
  for (const auto& [name, patch] : report.patches) {
    if (std::uint64_t{patch.download_time} > std::uint64_t{report.download_time} + 1) return false;
  }
  try {
    const std::string document = stats::WriteStatisticsReportXml(report, activeTarget);
    for (const auto& storage : pvt_storages) storage->Store(document);
    return true;
  } catch (...) {
    return false;
  }
}

void StatisticsManager::Shutdown() {
  if (!pvt_shutdown()) Log(LOG_WARNING, L"Statistics: a transfer did not end in time and was left behind");
}

bool StatisticsManager::pvt_shutdown() {
  if (pvt_shutDown.exchange(true)) return true;
  // One deadline for all, so the waits do not add up.
  const auto deadline = std::chrono::steady_clock::now() + stats::ShutdownWatch::kWaitLimit;
  // All are told to stop before any is waited for, so they wind down side by side.
  for (const auto& messenger : pvt_messengers) messenger->BeginShutdown();
  stats::HttpStorage::BeginShutdown();
  bool ended = true;
  // FinishShutdown stands left of && so that it still runs for the rest after one has returned
  // false.
  for (const auto& messenger : pvt_messengers) ended = messenger->FinishShutdown(deadline) && ended;
  return stats::HttpStorage::FinishShutdown(deadline) && ended;
}
