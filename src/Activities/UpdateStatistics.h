#pragma once
// The statistics events of an update run, as its presenter sends them, and those of
// the check-updates run. Whoever makes a run gives it the statistics it reports to:
// the application its collector (CollectorStatistics), a test a recorder.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"
#include "Stats/StatisticsDownloadItem.h"
#include "Stats/StatisticsEventMaps.h"
#include "Stats/StatisticsReportKeeper.h"

class UpdateStatistics {
 public:
  using Phase = StatisticsReportKeeper::Phase;

  virtual ~UpdateStatistics() = default;

  virtual qx::String InstallationId() = 0;
  virtual void ActivityCreated() = 0;
  virtual void PartUpdateStarted() = 0;
  virtual void GameInstallationStarted(const qx::String& part, const qx::String& version) = 0;
  virtual void PartDownloadStarted(const qx::String& version) = 0;
  virtual void PartDownloadFinished() = 0;
  virtual void PartUpdateFinished() = 0;
  virtual void GameInstallationFinished() = 0;
  virtual void ErrorOccurred(Phase phase) = 0;
  // The error of the phase the collector is in: that of the part, or that of the report.
  virtual void ErrorInPartPhase() = 0;
  virtual void ErrorInReportPhase() = 0;
  // The running phase was cut off: marked now, or reported when the collector is free.
  virtual void MarkInterrupted() = 0;
  virtual void ReportInterrupted() = 0;
  virtual void ReportPending() = 0;
  virtual void EventsAddress(const qx::String& address) = 0;
  virtual void UpdateRequested() = 0;
  virtual void IntegrityRequested() = 0;
  // The program asked for a part's integrity check by itself.
  virtual void IntegrityLaunchedAuto() = 0;
  virtual void IntegrityStarted() = 0;
  virtual void IntegrityFileRepaired(std::uint32_t size) = 0;
  // The torrent session's download rate (a stalled download is noticed from it) and
  // its totals, of which the upload is counted.
  virtual void DownloadRate(std::uint32_t bytesPerSecond) = 0;
  virtual void UploadTotals(const qx::ptp::SessionStatus& status) = 0;
  virtual void IntegrityFinished(std::uint64_t amount) = 0;
  virtual void PartUnpackStarted() = 0;
  virtual void PatchUnpackStarted(const qx::String& firstVolume) = 0;
  virtual void PatchUnpackFinished(const qx::String& firstVolume) = 0;
  virtual void PartUnpackFinished(bool succeeded) = 0;
  // The downloads: a phase (BitTorrent or HTTP) of the package of the CDN name, each
  // finished file, its sources' bytes, and the records of those since the last query.
  virtual void DownloadStarted(const qx::String& cdnName) = 0;
  virtual void DownloadFinished() = 0;
  virtual void PartDownloadAmount(const StatisticsDownloadItem& item) = 0;
  virtual void DownloadStats(const StatisticsEventMaps& stats) = 0;
  virtual void RecordPatches(const std::vector<StatisticsDownloadItem>& items) = 0;
  virtual void MarkPartInterrupted(Phase phase) = 0;
  virtual void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) = 0;
  virtual void PartInstallStarted() = 0;
  virtual void PartInstallFinished(bool succeeded) = 0;
  virtual void BdiffsStarted() = 0;
  virtual void BdiffsFinished() = 0;
  virtual void BdiffsFinishedAhead(std::uint32_t milliseconds) = 0;
  virtual void BdiffFileStarted() = 0;
  virtual void BdiffFileFinished(const qx::String& diff, std::int32_t code) = 0;
  // A decode taken ahead: its start, and its end when counted, under one lock.
  virtual void BdiffFileTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                                   bool counted) = 0;
};
