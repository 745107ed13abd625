#pragma once
// The process-wide statistics collector: every part of the launcher reports what
// happens through it. Each event builds its messages and hands them to the
// statistics manager, which sends them on the messengers' threads (StatisticsEvents);
// the collector also keeps the records the XML report is made of and sends that
// report when a game installation finishes (StatisticsReportKeeper).
//
// It is reached under its lock through a handle (Lock) or a call that reports and
// drops any failure (Report). Its events read the preferences and the statistics
// manager's records, so the handle takes the preferences lock before the collector's
// own: the order is kept here, and a caller may hold a preferences handle or not.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Base/qxLocked.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsDownloadItem.h"
#include "Stats/StatisticsEvents.h"
#include "Stats/StatisticsReportKeeper.h"

namespace qx::utils {
class CommandLine;
}
namespace qx::ptp {
struct SessionStatus;
}
struct StatisticsEventMaps;

class StatisticsCollector {
 public:
  // The phases whose interruption the collector records: 1 download, 2 unpack, 3 binary
  // differences (report) or install (part); 0 none.
  using Phase = StatisticsReportKeeper::Phase;
  using enum StatisticsReportKeeper::Phase;

  // The name (UTF-8) of the game part being updated. Without a source installed the
  // preferences' game description answers it.
  using CurrentPartSource = std::function<std::string()>;

  // The collector under its lock, with the preferences lock taken first.
  class Handle {
   public:
    StatisticsCollector* operator->() const { return pvt_collector.operator->(); }
    StatisticsCollector& operator*() const { return *pvt_collector; }

   private:
    friend class StatisticsCollector;
    explicit Handle(StatisticsCollector& collector);

    // Declared in the order of taking; released the other way round.
    qx::utils::LauncherInfoSingle::Handle pvt_preferences;
    qx::utils::Locked<StatisticsCollector, std::mutex> pvt_collector;
  };

  // The one object, without its lock: for code that runs inside an event (the message
  // builders). Everyone else goes through Lock or Report.
  static StatisticsCollector& Instance();
  // Blocks until the collector is free. Not for a thread that holds a collector handle.
  static Handle Lock();
  // Runs call(collector) under the collector's lock. Statistics never stop the work
  // that reports them: whatever the call throws is dropped.
  template <typename Call>
  static void Report(Call&& call) noexcept {
    try {
      call(*Lock());
    } catch (...) {
    }
  }

  // Report of MarkInterrupted: what a retry, a failed attempt or a long sleep tells.
  static void ReportInterrupted() noexcept;

  StatisticsCollector(const StatisticsCollector&) = delete;
  StatisticsCollector& operator=(const StatisticsCollector&) = delete;

  // Every member below is called through a handle, unless it says otherwise.

  // Events of the shell.
  // Gives the launcher endpoint its base URL (the stats_service_url setting), sends
  // "client_installation_finished" after "-postinstall", then "launcher_started".
  void OnLauncherStarted(const qx::utils::CommandLine& commandLine);
  void OnLauncherClosed();
  // The game client was started with the given launch parameters.
  void OnGameLaunched(const qx::String& parameterName);
  // The user cancelled the update: marks the report and the running phase interrupted.
  void OnInstallationInterrupted();

  // Events of the update.
  void OnUpdateRequest();
  void OnPartUpdateStarted();
  void OnPartUpdateFinished();
  // A part has patches to fetch, up to the given version.
  void OnGameInstallationStarted(const qx::String& part, const qx::String& newVersion);
  void OnPartDownloadStarted(const qx::String& newVersion);
  void OnPartDownloadFinished();
  void OnPartUnpackStarted();
  void OnPartUnpackFinished(bool succeeded);
  void OnPartInstallStarted();
  void OnPartInstallFinished(bool succeeded);
  void OnIntegrityRequest();
  void OnIntegrityStarted();
  void OnIntegrityFinished(std::uint64_t amount);
  // The phase that failed: download, unpack, install (or the part phase).
  void OnErrorOccurred(Phase processType);
  // The update activity completed: sends "game_installation_finished" when the
  // selected chain is complete, and the XML report when something worth one happened
  // and the events endpoint is known.
  void OnGameInstallationFinished();

  // Report keeping.
  // The events endpoint's base URL, from the update answer; the report goes to this
  // URL followed by "/stats/".
  void SetEventsUrl(const std::string& url);
  const std::string& GetEventsUrl() const { return pvt_keeper.GetEventsUrl(); }
  void SetReportPending() { pvt_keeper.SetReportPending(); }
  bool IsReportPending() const { return pvt_keeper.IsReportPending(); }
  // The update activity was created: keeps the installed versions (once per
  // installation) and starts timing the update.
  void OnUpdateActivityCreated();
  // The integrity check about to run was asked for by the user (a page command or
  // a command-line option), not by the launcher.
  void SetIntegrityLaunchManual();
  // The report's installation id. Takes a handle itself: call it on the object, without one.
  qx::String GetInstallationId();
  // Whether the current part's download record counts any byte.
  bool HasPartDownloadAmount();
  // After a report: every stopwatch, flag, phase and the events URL back to their
  // start, and a fresh report that keeps download_speed_limited.
  void ResetAfterReport();

  // Marks the running report phase and the current part's record of the running part
  // phase as interrupted.
  void MarkInterrupted();
  // Phase 1 sets the report's download_interrupted, 2 unpack_interrupted, 3
  // bdiffs_interrupted; any other value changes nothing.
  void MarkPhaseInterrupted(std::int32_t phase);
  // For the current part: phase 1 sets its download record's interrupted flag, 2 its
  // unpack record's, 3 its install record's (each created if missing); any other value,
  // or no current part, changes nothing.
  void MarkPartInterrupted(std::int32_t phase);

  // Report keeping of the update's phases and downloads.
  // The integrity options were changed by the launcher itself (the counterpart of
  // SetIntegrityLaunchManual).
  void SetIntegrityLaunchAuto();
  // Sets download_speed_limited when the downloading_speed_limit setting is above 0;
  // never clears it.
  void UpdateSpeedLimited();
  // An empty to-version only fills version_from while both versions are unknown.
  void SetReportVersions(const qx::String& language, const qx::String& from, const qx::String& to);
  // One more file checked by the integrity check.
  void AddIntegrityFile(std::uint32_t size);
  // A torrent or HTTP download state of the update: its CDN name, its time, report phase 1.
  void OnDownloadStarted(const qx::String& cdnName);
  void OnDownloadFinished();
  // Called on every step of a torrent download with the session's download rate:
  // 300 seconds below 2 bytes per second, over polls less than 3 seconds apart,
  // mark the download interrupted.
  void CheckDownloadStall(std::uint32_t rate);
  void SetUploadSize(const qx::ptp::SessionStatus& status);
  void OnBdiffsStarted();
  void OnBdiffsFinished();
  void OnBdiffFileStarted();
  // A file patched with result 0 gets its seconds in bdiff_per_file_time, under its name.
  void OnBdiffFileFinished(const qx::String& path, std::int32_t result);
  // The same ends for a file rebuilt ahead on another thread, with the milliseconds
  // its work (or its decode) took there in place of the stopwatch's.
  void OnBdiffsFinishedAhead(std::uint32_t milliseconds);
  void OnBdiffFileFinishedAhead(const qx::String& path, std::int32_t result, std::uint32_t milliseconds);
  void OnPatchUnpackStarted(const qx::String& patchName);
  void OnPatchUnpackFinished(const qx::String& patchName);
  // Merges into the current part's download record.
  void AddDownloadStats(const StatisticsEventMaps& stats);
  void AddPartDownloadAmount(const StatisticsDownloadItem& item);
  // The report's patch records from the download items since the previous call.
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items);

  Phase GetReportPhase() const { return pvt_keeper.GetReportPhase(); }
  Phase GetPartPhase() const { return pvt_keeper.GetPartPhase(); }
  void SetReportPhase(std::int32_t phase) { pvt_keeper.SetReportPhase(phase); }
  void SetPartPhase(std::int32_t phase) { pvt_keeper.SetPartPhase(phase); }

  void SetCurrentPartSource(CurrentPartSource source) { pvt_currentPart = std::move(source); }
  // The current part's name (UTF-8); empty before the first part.
  std::string GetCurrentPart() const;

 private:
  StatisticsCollector();

  std::mutex pvt_lock;
  CurrentPartSource pvt_currentPart;
  // The records first: the events record through them.
  StatisticsReportKeeper pvt_keeper;
  StatisticsEvents pvt_events;
};
