/*
 * Ties the records, the report keeper and the events together behind one lock. Keeper and events
 * get a callback to Settings() instead of a fixed view, so what SetSettings exchanges counts from
 * their next read.
 */
#include "Stats/StatisticsCollector.h"

StatisticsCollector::StatisticsCollector(StatisticsManager& sender)
    : pvt_sender(sender),
      pvt_keeper(pvt_records, sender, [this]() -> const StatisticsSettings& { return Settings(); }),
      pvt_events(pvt_keeper, pvt_records, sender, [this]() -> const StatisticsSettings& { return Settings(); }) {}

StatisticsCollector::Handle::Handle(StatisticsCollector& collector)
    : pvt_settingsHold(collector.Settings().Hold()), pvt_collector(collector.pvt_lock, collector) {}

StatisticsCollector::Handle StatisticsCollector::Hold() { return Handle(*this); }

const StatisticsSettings& StatisticsCollector::Settings() const {
  const StatisticsSettings* settings = pvt_settings.load();
  return settings != nullptr ? *settings : StatisticsSettings::Nothing();
}

qx::String StatisticsCollector::GetInstallationId() {
  const Handle held = Hold();
  const std::string id = pvt_records.InstallationId();
  return qx::String(id.begin(), id.end());
}

void StatisticsCollector::ResetAfterReport() {
  pvt_events.Reset();
  pvt_keeper.Reset();
}

void StatisticsCollector::OnGameInstallationFinished() {
  pvt_events.OnGameInstallationFinished();
  // The events go first because they still need the report's targets, which a reset gives up. When
  // no report was sent nothing is reset, and the records go on counting.
  if (pvt_keeper.SendPendingReport()) ResetAfterReport();
}
