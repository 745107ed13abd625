#include "Activities/CollectorStatistics.h"

#include "Stats/StatisticsCollector.h"

template <typename Call>
void CollectorStatistics::pvt_Report(Call&& call) {
  pvt_collector.Tell(std::forward<Call>(call));
}

qx::String CollectorStatistics::InstallationId() { return pvt_collector.GetInstallationId(); }

void CollectorStatistics::ActivityCreated() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().OnUpdateActivityCreated(); });
}

void CollectorStatistics::PartUpdateStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnPartUpdateStarted(); });
}

void CollectorStatistics::GameInstallationStarted(const qx::String& part, const qx::String& version) {
  pvt_Report([&](StatisticsCollector& c) { c.Events().OnGameInstallationStarted(part, version); });
}

void CollectorStatistics::PartDownloadStarted(const qx::String& version) {
  pvt_Report([&](StatisticsCollector& c) { c.Events().OnPartDownloadStarted(version); });
}

void CollectorStatistics::PartDownloadFinished() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnPartDownloadFinished(); });
}

void CollectorStatistics::PartUpdateFinished() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnPartUpdateFinished(); });
}

void CollectorStatistics::GameInstallationFinished() {
  pvt_Report([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });
}

void CollectorStatistics::ErrorOccurred(Phase phase) {
  pvt_Report([phase](StatisticsCollector& c) { c.Events().OnErrorOccurred(phase); });
}

void CollectorStatistics::ErrorInPartPhase() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetPartPhase()); });
}

void CollectorStatistics::ErrorInReportPhase() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetReportPhase()); });
}

void CollectorStatistics::MarkInterrupted() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().MarkInterrupted(); });
}

void CollectorStatistics::ReportInterrupted() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().MarkInterrupted(); });
}

void CollectorStatistics::ReportPending() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().SetReportPending(); });
}

void CollectorStatistics::EventsAddress(const qx::String& address) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().SetEventsUrl(address.ToUtf8()); });
}

void CollectorStatistics::UpdateRequested() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnUpdateRequest(); });
}

void CollectorStatistics::IntegrityRequested() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnIntegrityRequest(); });
}

void CollectorStatistics::IntegrityLaunchedAuto() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().SetIntegrityLaunchAuto(); });
}

void CollectorStatistics::IntegrityStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnIntegrityStarted(); });
}

void CollectorStatistics::IntegrityFileRepaired(std::uint32_t size) {
  pvt_Report([size](StatisticsCollector& c) { c.Keeper().AddIntegrityFile(size); });
}

void CollectorStatistics::DownloadRate(std::uint32_t bytesPerSecond) {
  pvt_Report([bytesPerSecond](StatisticsCollector& c) { c.Keeper().CheckDownloadStall(bytesPerSecond); });
}

void CollectorStatistics::UploadTotals(const qx::ptp::SessionStatus& status) {
  pvt_Report([&status](StatisticsCollector& c) { c.Keeper().SetUploadSize(status); });
}

void CollectorStatistics::IntegrityFinished(std::uint64_t amount) {
  pvt_Report([amount](StatisticsCollector& c) { c.Events().OnIntegrityFinished(amount); });
}

void CollectorStatistics::PartUnpackStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnPartUnpackStarted(); });
}

void CollectorStatistics::PatchUnpackStarted(const qx::String& firstVolume) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().OnPatchUnpackStarted(firstVolume); });
}

void CollectorStatistics::PatchUnpackFinished(const qx::String& firstVolume) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().OnPatchUnpackFinished(firstVolume); });
}

void CollectorStatistics::PartUnpackFinished(bool succeeded) {
  pvt_Report([succeeded](StatisticsCollector& c) { c.Events().OnPartUnpackFinished(succeeded); });
}

void CollectorStatistics::DownloadStarted(const qx::String& cdnName) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().OnDownloadStarted(cdnName); });
}

void CollectorStatistics::DownloadFinished() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().OnDownloadFinished(); });
}

void CollectorStatistics::PartDownloadAmount(const StatisticsDownloadItem& item) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().AddPartDownloadAmount(item); });
}

void CollectorStatistics::DownloadStats(const StatisticsEventMaps& stats) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().AddDownloadStats(stats); });
}

void CollectorStatistics::RecordPatches(const std::vector<StatisticsDownloadItem>& items) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().RecordPatches(items); });
}

void CollectorStatistics::MarkPartInterrupted(Phase phase) {
  pvt_Report([phase](StatisticsCollector& c) { c.Keeper().MarkPartInterrupted(phase); });
}

void CollectorStatistics::ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().SetReportVersions(lang, from, to); });
}

void CollectorStatistics::PartInstallStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Events().OnPartInstallStarted(); });
}

void CollectorStatistics::PartInstallFinished(bool succeeded) {
  pvt_Report([succeeded](StatisticsCollector& c) { c.Events().OnPartInstallFinished(succeeded); });
}

void CollectorStatistics::BdiffsStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().OnBdiffsStarted(); });
}

void CollectorStatistics::BdiffsFinished() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().OnBdiffsFinished(); });
}

void CollectorStatistics::BdiffsFinishedAhead(std::uint32_t milliseconds) {
  pvt_Report([milliseconds](StatisticsCollector& c) { c.Keeper().OnBdiffsFinishedAhead(milliseconds); });
}

void CollectorStatistics::BdiffFileStarted() {
  pvt_Report([](StatisticsCollector& c) { c.Keeper().OnBdiffFileStarted(); });
}

void CollectorStatistics::BdiffFileFinished(const qx::String& diff, std::int32_t code) {
  pvt_Report([&](StatisticsCollector& c) { c.Keeper().OnBdiffFileFinished(diff, code); });
}

void CollectorStatistics::BdiffFileTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                                              bool counted) {
  pvt_Report([&](StatisticsCollector& c) {
    c.Keeper().OnBdiffFileStarted();
    if (counted) c.Keeper().OnBdiffFileFinishedAhead(diff, code, milliseconds);
  });
}
