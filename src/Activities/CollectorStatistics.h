#pragma once
// The statistics of an update or check-updates run as the collector it is given
// takes them: each event one call under that collector's lock (its handle takes the
// preferences lock first), whatever the call throws dropped.
#include <cstdint>
#include <utility>
#include <vector>

#include "Activities/UpdateStatistics.h"

class StatisticsCollector;

class CollectorStatistics : public UpdateStatistics {
 public:
  explicit CollectorStatistics(StatisticsCollector& collector) : pvt_collector(collector) {}
  CollectorStatistics(const CollectorStatistics&) = delete;
  CollectorStatistics& operator=(const CollectorStatistics&) = delete;

  qx::String InstallationId() override;
  void ActivityCreated() override;
  void PartUpdateStarted() override;
  void GameInstallationStarted(const qx::String& part, const qx::String& version) override;
  void PartDownloadStarted(const qx::String& version) override;
  void PartDownloadFinished() override;
  void PartUpdateFinished() override;
  void GameInstallationFinished() override;
  void ErrorOccurred(Phase phase) override;
  void ErrorInPartPhase() override;
  void ErrorInReportPhase() override;
  void MarkInterrupted() override;
  void ReportInterrupted() override;
  void ReportPending() override;
  void EventsAddress(const qx::String& address) override;
  void UpdateRequested() override;
  void IntegrityRequested() override;
  void IntegrityLaunchedAuto() override;
  void IntegrityStarted() override;
  void IntegrityFileRepaired(std::uint32_t size) override;
  void DownloadRate(std::uint32_t bytesPerSecond) override;
  void UploadTotals(const qx::ptp::SessionStatus& status) override;
  void IntegrityFinished(std::uint64_t amount) override;
  void PartUnpackStarted() override;
  void PatchUnpackStarted(const qx::String& firstVolume) override;
  void PatchUnpackFinished(const qx::String& firstVolume) override;
  void PartUnpackFinished(bool succeeded) override;
  void DownloadStarted(const qx::String& cdnName) override;
  void DownloadFinished() override;
  void PartDownloadAmount(const StatisticsDownloadItem& item) override;
  void DownloadStats(const StatisticsEventMaps& stats) override;
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items) override;
  void MarkPartInterrupted(Phase phase) override;
  void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) override;
  void PartInstallStarted() override;
  void PartInstallFinished(bool succeeded) override;
  void BdiffsStarted() override;
  void BdiffsFinished() override;
  void BdiffsFinishedAhead(std::uint32_t milliseconds) override;
  void BdiffFileStarted() override;
  void BdiffFileFinished(const qx::String& diff, std::int32_t code) override;
  void BdiffFileTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                           bool counted) override;

 private:
  template <typename Call>
  void pvt_Report(Call&& call);

  StatisticsCollector& pvt_collector;
};
