#include "Stats/StatisticsCollector.h"

#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatisticsMessage.h"

namespace {

// Built before main like the other process-wide statistics objects.
[[maybe_unused]] StatisticsCollector& gCollectorAtStartUp = StatisticsCollector::Instance();

}  // namespace

StatisticsCollector& StatisticsCollector::Instance() {
  static StatisticsCollector collector;
  return collector;
}

StatisticsCollector::Handle::Handle(StatisticsCollector& collector)
    : pvt_preferences(qx::utils::LauncherInfoSingle::GetLocked()), pvt_collector(collector.pvt_lock, collector) {}

StatisticsCollector::Handle StatisticsCollector::Lock() { return Handle(Instance()); }

void StatisticsCollector::ReportInterrupted() noexcept {
  Report([](StatisticsCollector& collector) { collector.MarkInterrupted(); });
}

std::string StatisticsCollector::GetCurrentPart() const {
  if (pvt_currentPart) return pvt_currentPart();
  return qx::utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetCurrentPart().ToUtf8();
}

bool StatisticsCollector::pvt_isCurrentPartSystem() const {
  return qx::Content::IsSystemPart(qx::String(GetCurrentPart().c_str()));
}

void StatisticsCollector::pvt_send(const StatisticsMessage& message) { StatisticsManager::Instance().Send(message); }

void StatisticsCollector::SetEventsUrl(const std::string& url) {
  pvt_eventsUrl = url;
  if (const auto messenger = StatisticsManager::Instance().GetMessenger(StatisticsMessage::KIND_EVENTS)) {
    messenger->SetUrl(url);
  }
}

void StatisticsCollector::OnUpdateActivityCreated() {
  pvt_partPhase = PHASE_NONE;
  const bool empty = GetLockedStatisticsUpdateData()->versions_at_start.empty();
  if (empty) {
    std::map<std::string, std::string> versions;
    {
      auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
      for (const qx::String& part : prefs->GetChainsConfig().GetAllParts()) {
        versions.emplace(part.ToUtf8(), prefs->GetValue(part).ToUtf8());
      }
    }
    GetLockedStatisticsUpdateData()->versions_at_start = std::move(versions);
  }
  pvt_updateWatch.Start();
}

qx::String StatisticsCollector::GetInstallationId() {
  const Handle held = Lock();
  const std::string id = GetLockedStatisticsReport()->id;
  return qx::String(id.begin(), id.end());
}

bool StatisticsCollector::HasPartDownloadAmount() {
  const std::string part = GetCurrentPart();
  auto data = GetLockedStatisticsUpdateData();
  const auto found = data->download_records.find(part);
  return found != data->download_records.end() && found->second.amount_of_data != 0;
}

void StatisticsCollector::ResetAfterReport() {
  for (qx::utils::StopWatch* watch : {&pvt_updateWatch, &pvt_downloadWatch, &pvt_stallWatch, &pvt_unpackWatch,
                                      &pvt_partInstallWatch, &pvt_bdiffsWatch, &pvt_bdiffFileWatch}) {
    *watch = qx::utils::StopWatch();
  }
  pvt_stallSeconds = 0;
  pvt_reportPending = false;
  pvt_launchAvailableSent = false;
  pvt_eventsUrl.clear();
  pvt_reportPhase = PHASE_NONE;
  pvt_partPhase = PHASE_NONE;
  const bool speedLimited = GetLockedStatisticsReport()->download_speed_limited;
  StatisticsManager::Instance().ResetReport();
  GetLockedStatisticsReport()->download_speed_limited = speedLimited;
}

void StatisticsCollector::MarkInterrupted() {
  MarkPhaseInterrupted(pvt_reportPhase);
  MarkPartInterrupted(pvt_partPhase);
}

void StatisticsCollector::MarkPhaseInterrupted(std::int32_t phase) {
  auto report = GetLockedStatisticsReport();
  switch (phase) {
    case PHASE_DOWNLOAD: report->download_interrupted = true; break;
    case PHASE_UNPACK: report->unpack_interrupted = true; break;
    case PHASE_INSTALL: report->bdiffs_interrupted = true; break;
    default: break;
  }
}

void StatisticsCollector::MarkPartInterrupted(std::int32_t phase) {
  if (phase != PHASE_DOWNLOAD && phase != PHASE_UNPACK && phase != PHASE_INSTALL) return;
  const std::string part = GetCurrentPart();
  if (part.empty()) return;
  auto data = GetLockedStatisticsUpdateData();
  switch (phase) {
    case PHASE_DOWNLOAD: data->download_records[part].interrupted = true; break;
    case PHASE_UNPACK: data->unpack_records[part].interrupted = true; break;
    default: data->install_records[part].interrupted = true; break;
  }
}

void StatisticsCollector::SetIntegrityLaunchManual() { GetLockedStatisticsUpdateData()->integrity_launched_manually = true; }
