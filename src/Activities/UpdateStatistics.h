#pragma once
// The statistics events of an update run, as its presenter sends them: the
// collector's, one call each under its lock (a test stands in a recorder).
#include <cstdint>

#include "Base/qxString.h"
#include "Stats/StatisticsCollector.h"

class UpdateStatistics {
 public:
  using Phase = StatisticsCollector::Phase;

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
  virtual void IntegrityStarted() = 0;
  virtual void IntegrityFileRepaired(std::uint32_t size) = 0;
  virtual void IntegrityFinished(std::uint64_t amount) = 0;
  virtual void PartUnpackStarted() = 0;
  virtual void PatchUnpackStarted(const qx::String& firstVolume) = 0;
  virtual void PatchUnpackFinished(const qx::String& firstVolume) = 0;
  virtual void PartUnpackFinished(bool succeeded) = 0;

  // The process's collector.
  static UpdateStatistics& Collector();
};
