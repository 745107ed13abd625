#include "Activities/UpdateStatistics.h"

#include "Stats/StatisticsCollector.h"

namespace {

using Phase = UpdateStatistics::Phase;

class CollectorStatistics : public UpdateStatistics {
 public:
  qx::String InstallationId() override { return StatisticsCollector::Instance().GetInstallationId(); }
  void ActivityCreated() override {
    Report([](StatisticsCollector& c) { c.Keeper().OnUpdateActivityCreated(); });
  }
  void PartUpdateStarted() override {
    Report([](StatisticsCollector& c) { c.Events().OnPartUpdateStarted(); });
  }
  void GameInstallationStarted(const qx::String& part, const qx::String& version) override {
    Report([&](StatisticsCollector& c) { c.Events().OnGameInstallationStarted(part, version); });
  }
  void PartDownloadStarted(const qx::String& version) override {
    Report([&](StatisticsCollector& c) { c.Events().OnPartDownloadStarted(version); });
  }
  void PartDownloadFinished() override {
    Report([](StatisticsCollector& c) { c.Events().OnPartDownloadFinished(); });
  }
  void PartUpdateFinished() override {
    Report([](StatisticsCollector& c) { c.Events().OnPartUpdateFinished(); });
  }
  void GameInstallationFinished() override {
    Report([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  }
  void ErrorOccurred(Phase phase) override {
    Report([phase](StatisticsCollector& c) { c.Events().OnErrorOccurred(phase); });
  }
  void ErrorInPartPhase() override {
    Report([](StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetPartPhase()); });
  }
  void ErrorInReportPhase() override {
    Report([](StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetReportPhase()); });
  }
  void MarkInterrupted() override {
    Report([](StatisticsCollector& c) { c.Keeper().MarkInterrupted(); });
  }
  void ReportInterrupted() override { StatisticsCollector::ReportInterrupted(); }
  void ReportPending() override {
    Report([](StatisticsCollector& c) { c.Keeper().SetReportPending(); });
  }
  void EventsAddress(const qx::String& address) override {
    Report([&](StatisticsCollector& c) { c.Keeper().SetEventsUrl(address.ToUtf8()); });
  }
  void UpdateRequested() override {
    Report([](StatisticsCollector& c) { c.Events().OnUpdateRequest(); });
  }
  void IntegrityRequested() override {
    Report([](StatisticsCollector& c) { c.Events().OnIntegrityRequest(); });
  }
  void IntegrityLaunchedAuto() override {
    Report([](StatisticsCollector& c) { c.Keeper().SetIntegrityLaunchAuto(); });
  }
  void IntegrityStarted() override {
    Report([](StatisticsCollector& c) { c.Events().OnIntegrityStarted(); });
  }
  void IntegrityFileRepaired(std::uint32_t size) override {
    Report([size](StatisticsCollector& c) { c.Keeper().AddIntegrityFile(size); });
  }
  void DownloadRate(std::uint32_t bytesPerSecond) override {
    Report([bytesPerSecond](StatisticsCollector& c) { c.Keeper().CheckDownloadStall(bytesPerSecond); });
  }
  void UploadTotals(const qx::ptp::SessionStatus& status) override {
    Report([&status](StatisticsCollector& c) { c.Keeper().SetUploadSize(status); });
  }
  void IntegrityFinished(std::uint64_t amount) override {
    Report([amount](StatisticsCollector& c) { c.Events().OnIntegrityFinished(amount); });
  }
  void PartUnpackStarted() override {
    Report([](StatisticsCollector& c) { c.Events().OnPartUnpackStarted(); });
  }
  void PatchUnpackStarted(const qx::String& firstVolume) override {
    Report([&](StatisticsCollector& c) { c.Keeper().OnPatchUnpackStarted(firstVolume); });
  }
  void PatchUnpackFinished(const qx::String& firstVolume) override {
    Report([&](StatisticsCollector& c) { c.Keeper().OnPatchUnpackFinished(firstVolume); });
  }
  void PartUnpackFinished(bool succeeded) override {
    Report([succeeded](StatisticsCollector& c) { c.Events().OnPartUnpackFinished(succeeded); });
  }
  void DownloadStarted(const qx::String& cdnName) override {
    Report([&](StatisticsCollector& c) { c.Keeper().OnDownloadStarted(cdnName); });
  }
  void DownloadFinished() override {
    Report([](StatisticsCollector& c) { c.Keeper().OnDownloadFinished(); });
  }
  void PartDownloadAmount(const StatisticsDownloadItem& item) override {
    Report([&](StatisticsCollector& c) { c.Keeper().AddPartDownloadAmount(item); });
  }
  void DownloadStats(const StatisticsEventMaps& stats) override {
    Report([&](StatisticsCollector& c) { c.Keeper().AddDownloadStats(stats); });
  }
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items) override {
    Report([&](StatisticsCollector& c) { c.Keeper().RecordPatches(items); });
  }
  void MarkPartInterrupted(Phase phase) override {
    Report([phase](StatisticsCollector& c) { c.Keeper().MarkPartInterrupted(phase); });
  }
  void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) override {
    Report([&](StatisticsCollector& c) { c.Keeper().SetReportVersions(lang, from, to); });
  }
  void PartInstallStarted() override {
    Report([](StatisticsCollector& c) { c.Events().OnPartInstallStarted(); });
  }
  void PartInstallFinished(bool succeeded) override {
    Report([succeeded](StatisticsCollector& c) { c.Events().OnPartInstallFinished(succeeded); });
  }
  void BdiffsStarted() override {
    Report([](StatisticsCollector& c) { c.Keeper().OnBdiffsStarted(); });
  }
  void BdiffsFinished() override {
    Report([](StatisticsCollector& c) { c.Keeper().OnBdiffsFinished(); });
  }
  void BdiffsFinishedAhead(std::uint32_t milliseconds) override {
    Report([milliseconds](StatisticsCollector& c) { c.Keeper().OnBdiffsFinishedAhead(milliseconds); });
  }
  void BdiffFileStarted() override {
    Report([](StatisticsCollector& c) { c.Keeper().OnBdiffFileStarted(); });
  }
  void BdiffFileFinished(const qx::String& diff, std::int32_t code) override {
    Report([&](StatisticsCollector& c) { c.Keeper().OnBdiffFileFinished(diff, code); });
  }
  void BdiffFileTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                           bool counted) override {
    Report([&](StatisticsCollector& c) {
      c.Keeper().OnBdiffFileStarted();
      if (counted) c.Keeper().OnBdiffFileFinishedAhead(diff, code, milliseconds);
    });
  }

 private:
  template <typename Call>
  static void Report(Call&& call) {
    StatisticsCollector::Report(std::forward<Call>(call));
  }
};

}  // namespace

UpdateStatistics& UpdateStatistics::Collector() {
  static CollectorStatistics collector;
  return collector;
}
