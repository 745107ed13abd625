#include "Stats/StatisticsCollector.h"

#include "Stats/StatisticsManager.h"

namespace {

// Built before main like the other process-wide statistics objects.
[[maybe_unused]] StatisticsCollector& gCollectorAtStartUp = StatisticsCollector::Instance();

}  // namespace

StatisticsCollector::StatisticsCollector()
    : pvt_keeper([this]() -> const StatisticsSettings& { return Settings(); }),
      pvt_events(pvt_keeper, [this]() -> const StatisticsSettings& { return Settings(); }) {}

StatisticsCollector& StatisticsCollector::Instance() {
  static StatisticsCollector collector;
  return collector;
}

StatisticsCollector::Handle::Handle(StatisticsCollector& collector)
    : pvt_settingsHold(collector.Settings().Hold()), pvt_collector(collector.pvt_lock, collector) {}

StatisticsCollector::Handle StatisticsCollector::Lock() { return Instance().Hold(); }

StatisticsCollector::Handle StatisticsCollector::Hold() { return Handle(*this); }

void StatisticsCollector::ReportInterrupted() noexcept {
  Report([](StatisticsCollector& collector) { collector.Keeper().MarkInterrupted(); });
}

const StatisticsSettings& StatisticsCollector::Settings() const {
  const StatisticsSettings* settings = pvt_settings.load();
  return settings != nullptr ? *settings : StatisticsSettings::Nothing();
}

qx::String StatisticsCollector::GetInstallationId() {
  const Handle held = Hold();
  const std::string id = GetLockedStatisticsReport()->id;
  return qx::String(id.begin(), id.end());
}

void StatisticsCollector::ResetAfterReport() {
  pvt_events.Reset();
  pvt_keeper.Reset();
}

void StatisticsCollector::OnGameInstallationFinished() {
  pvt_events.OnGameInstallationFinished();
  if (pvt_keeper.SendPendingReport()) ResetAfterReport();
}
