#include "Stats/StatisticsCollector.h"

#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsManager.h"

namespace {

// Built before main like the other process-wide statistics objects.
[[maybe_unused]] StatisticsCollector& gCollectorAtStartUp = StatisticsCollector::Instance();

}  // namespace

StatisticsCollector::StatisticsCollector()
    : pvt_keeper([this] { return GetCurrentPart(); }), pvt_events(pvt_keeper, [this] { return GetCurrentPart(); }) {}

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

qx::String StatisticsCollector::GetInstallationId() {
  const Handle held = Lock();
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

void StatisticsCollector::OnLauncherStarted(const qx::utils::CommandLine& commandLine) {
  pvt_events.OnLauncherStarted(commandLine);
}
void StatisticsCollector::OnLauncherClosed() { pvt_events.OnLauncherClosed(); }
void StatisticsCollector::OnGameLaunched(const qx::String& parameterName) { pvt_events.OnGameLaunched(parameterName); }
void StatisticsCollector::OnInstallationInterrupted() { pvt_events.OnInstallationInterrupted(); }
void StatisticsCollector::OnUpdateRequest() { pvt_events.OnUpdateRequest(); }
void StatisticsCollector::OnPartUpdateStarted() { pvt_events.OnPartUpdateStarted(); }
void StatisticsCollector::OnPartUpdateFinished() { pvt_events.OnPartUpdateFinished(); }
void StatisticsCollector::OnGameInstallationStarted(const qx::String& part, const qx::String& newVersion) {
  pvt_events.OnGameInstallationStarted(part, newVersion);
}
void StatisticsCollector::OnPartDownloadStarted(const qx::String& newVersion) {
  pvt_events.OnPartDownloadStarted(newVersion);
}
void StatisticsCollector::OnPartDownloadFinished() { pvt_events.OnPartDownloadFinished(); }
void StatisticsCollector::OnPartUnpackStarted() { pvt_events.OnPartUnpackStarted(); }
void StatisticsCollector::OnPartUnpackFinished(bool succeeded) { pvt_events.OnPartUnpackFinished(succeeded); }
void StatisticsCollector::OnPartInstallStarted() { pvt_events.OnPartInstallStarted(); }
void StatisticsCollector::OnPartInstallFinished(bool succeeded) { pvt_events.OnPartInstallFinished(succeeded); }
void StatisticsCollector::OnIntegrityRequest() { pvt_events.OnIntegrityRequest(); }
void StatisticsCollector::OnIntegrityStarted() { pvt_events.OnIntegrityStarted(); }
void StatisticsCollector::OnIntegrityFinished(std::uint64_t amount) { pvt_events.OnIntegrityFinished(amount); }
void StatisticsCollector::OnErrorOccurred(Phase processType) { pvt_events.OnErrorOccurred(processType); }

void StatisticsCollector::SetEventsUrl(const std::string& url) { pvt_keeper.SetEventsUrl(url); }
void StatisticsCollector::OnUpdateActivityCreated() { pvt_keeper.OnUpdateActivityCreated(); }
void StatisticsCollector::SetIntegrityLaunchManual() { pvt_keeper.SetIntegrityLaunchManual(); }
void StatisticsCollector::SetIntegrityLaunchAuto() { pvt_keeper.SetIntegrityLaunchAuto(); }
bool StatisticsCollector::HasPartDownloadAmount() { return pvt_keeper.HasPartDownloadAmount(); }
void StatisticsCollector::MarkInterrupted() { pvt_keeper.MarkInterrupted(); }
void StatisticsCollector::MarkPhaseInterrupted(std::int32_t phase) { pvt_keeper.MarkPhaseInterrupted(phase); }
void StatisticsCollector::MarkPartInterrupted(std::int32_t phase) { pvt_keeper.MarkPartInterrupted(phase); }
void StatisticsCollector::UpdateSpeedLimited() { pvt_keeper.UpdateSpeedLimited(); }
void StatisticsCollector::SetReportVersions(const qx::String& language, const qx::String& from,
                                            const qx::String& to) {
  pvt_keeper.SetReportVersions(language, from, to);
}
void StatisticsCollector::AddIntegrityFile(std::uint32_t size) { pvt_keeper.AddIntegrityFile(size); }
void StatisticsCollector::OnDownloadStarted(const qx::String& cdnName) { pvt_keeper.OnDownloadStarted(cdnName); }
void StatisticsCollector::OnDownloadFinished() { pvt_keeper.OnDownloadFinished(); }
void StatisticsCollector::CheckDownloadStall(std::uint32_t rate) { pvt_keeper.CheckDownloadStall(rate); }
void StatisticsCollector::SetUploadSize(const qx::ptp::SessionStatus& status) { pvt_keeper.SetUploadSize(status); }
void StatisticsCollector::OnBdiffsStarted() { pvt_keeper.OnBdiffsStarted(); }
void StatisticsCollector::OnBdiffsFinished() { pvt_keeper.OnBdiffsFinished(); }
void StatisticsCollector::OnBdiffFileStarted() { pvt_keeper.OnBdiffFileStarted(); }
void StatisticsCollector::OnBdiffFileFinished(const qx::String& path, std::int32_t result) {
  pvt_keeper.OnBdiffFileFinished(path, result);
}
void StatisticsCollector::OnBdiffsFinishedAhead(std::uint32_t milliseconds) {
  pvt_keeper.OnBdiffsFinishedAhead(milliseconds);
}
void StatisticsCollector::OnBdiffFileFinishedAhead(const qx::String& path, std::int32_t result,
                                                   std::uint32_t milliseconds) {
  pvt_keeper.OnBdiffFileFinishedAhead(path, result, milliseconds);
}
void StatisticsCollector::OnPatchUnpackStarted(const qx::String& patchName) {
  pvt_keeper.OnPatchUnpackStarted(patchName);
}
void StatisticsCollector::OnPatchUnpackFinished(const qx::String& patchName) {
  pvt_keeper.OnPatchUnpackFinished(patchName);
}
void StatisticsCollector::AddDownloadStats(const StatisticsEventMaps& stats) { pvt_keeper.AddDownloadStats(stats); }
void StatisticsCollector::AddPartDownloadAmount(const StatisticsDownloadItem& item) {
  pvt_keeper.AddPartDownloadAmount(item);
}
void StatisticsCollector::RecordPatches(const std::vector<StatisticsDownloadItem>& items) {
  pvt_keeper.RecordPatches(items);
}
