/*
 * Gives every event of the UpdateEvents interface an empty body, so a report made through it
 * returns at once and leaves no trace. The class has no fields, so one instance can take reports
 * from several threads without a lock. UpdateEvents::Silent() hands out such an instance, and
 * UpdateContext::Events() falls back on it when the context has no sink, which spares the actions
 * a null test before each report.
 */
#pragma once
// A sink that hears nothing: where the actions run outside an update report
// (UpdateEvents::Silent()), and the base of one that listens to a few events only.
#include "Actions/UpdateEvents.h"

// The events are pure virtual in UpdateEvents, so one added there needs an empty override here
// too; without it this class turns abstract and the static instance in Silent() no longer
// compiles.
class SilentUpdateEvents : public UpdateEvents {
 public:
  void QueryAsking(const qx::String&, bool) override {}
  void QuerySent() override {}
  void NewsFound(const qx::String&) override {}
  void QueryDiskFull(const qx::String&, const qx::String&, std::uint64_t) override {}
  // Failures are dropped like the rest, so an action reporting here needs another way to let its
  // caller know of one.
  void QueryCriticalFailure(const qx::String&, const qx::String&) override {}
  void QueryFailurePending(const qx::String&, STATUS_TYPE) override {}
  void FetchProgress(const ProgressMeter&, bool, const qx::String&, std::int32_t) override {}
  void TorrentDownloadRate(std::uint32_t) override {}
  void TorrentSessionEnded(const qx::ptp::SessionStatus&) override {}
  void EarlierDownloadFound() override {}
  void EarlierUnpackFound() override {}
  void ReportVersions(const qx::String&, const qx::String&, const qx::String&) override {}
  void IntegrityRequested() override {}
  void IntegrityInfoAddress(const qx::String&) override {}
  void IntegrityStarted() override {}
  void IntegrityStageStarted(const qx::String&) override {}
  void IntegrityFileChecked(std::int32_t, const qx::String&) override {}
  void IntegrityFileRepaired(std::uint32_t) override {}
  void IntegrityFinished(std::uint64_t, bool) override {}
  void IntegrityFailed(const qx::String&) override {}
  void IntegritySaveFailed(const qx::String&) override {}
  void UnpackStarted() override {}
  void PackageUnpackStarted(const qx::String&) override {}
  void PackageUnpacked(const qx::String&) override {}
  void UnpackFinished(bool) override {}
  void UnpackInterrupted() override {}
  void InstallStarted() override {}
  void InstallFinished(bool) override {}
  void DiffsStarted() override {}
  void DiffsFinished() override {}
  void DiffsFinishedAhead(std::uint32_t) override {}
  void DiffDecodeStarted() override {}
  void DiffDecodeFinished(const qx::String&, std::int32_t) override {}
  void DiffDecodeTakenAhead(const qx::String&, std::int32_t, std::uint32_t, bool) override {}
  void InstallInterrupted() override {}
  void IntegrityRequestAdded() override {}
  void InstallShown(const qx::String&, bool) override {}
  void InstallAlertTaken() override {}
  void DiffsApplying() override {}
  void UpdatersStarting(const qx::String&) override {}
  void InstallAlertFailed() override {}
  void InstallProgress(std::int32_t, const qx::String&) override {}
  void InstallActionEnded(const qx::String&, const qx::String&, bool, bool) override {}
};
