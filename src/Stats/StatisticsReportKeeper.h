#pragma once
// The statistics collector's records: the timing of the update's phases, the
// interruption marks of the running phase and of the current part's records, the
// fields of the XML report and the parts' download records, and the sending of the
// report once something worth one happened. It sends no event messages; it runs
// under the collector's lock. A field of the report is counted or set through its
// member (AddToReport, SetInReport), whatever row of StatisticsReportFields.h it is:
// the keeper has a method of its own only where it keeps more than the one field
// (a stopwatch, a phase, the pending mark, a part's record, the patches).
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Stats/DownloadStallWatch.h"
#include "Stats/StatisticsDownloadItem.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/StatisticsReport.h"
#include "Stats/StatisticsSettings.h"
#include "Torrent/PeerStatsTable.h"

struct StatisticsEventMaps;
class StatisticsManager;

class StatisticsReportKeeper {
 public:
  // The phases whose interruption is recorded: 1 download, 2 unpack, 3 binary
  // differences (report) or install (part); 0 none.
  enum Phase : std::int32_t { PHASE_NONE = 0, PHASE_DOWNLOAD = 1, PHASE_UNPACK = 2, PHASE_INSTALL = 3 };

  // The settings the statistics read now (the game part being updated among them).
  using SettingsSource = std::function<const StatisticsSettings&()>;

  // Keeps its records in the given ones and sends the report through the sender;
  // both must outlive the keeper.
  StatisticsReportKeeper(StatisticsRecords& records, StatisticsManager& sender, SettingsSource settings)
      : pvt_records(records), pvt_sender(sender), pvt_settings(std::move(settings)) {}

  // A count of the report grows by the amount, wrapping at its width as the count's
  // type does; a field of the report (a count, a flag or a text) takes the value.
  template <typename Count>
    requires(std::is_unsigned_v<Count> && !std::is_same_v<Count, bool>)
  void AddToReport(Count StatisticsReport::*count, std::uint64_t amount) {
    auto report = pvt_records.LockReport();
    (*report).*count = static_cast<Count>((*report).*count + amount);
  }
  template <typename Field, typename Value>
    requires(std::is_arithmetic_v<Field> || std::is_same_v<Field, std::string>)
  void SetInReport(Field StatisticsReport::*field, const Value& value) {
    (*pvt_records.LockReport()).*field = static_cast<Field>(value);
  }

  // The events endpoint's base URL, from the update answer; the report goes to this
  // URL followed by "/stats/".
  void SetEventsUrl(const std::string& url);
  const std::string& GetEventsUrl() const { return pvt_eventsUrl; }
  void SetReportPending() { pvt_reportPending = true; }
  bool IsReportPending() const { return pvt_reportPending; }
  // The integrity check about to run was asked for by the user (a page command or
  // a command-line option), not by the launcher.
  void SetIntegrityLaunchManual();
  // The integrity options were changed by the launcher itself.
  void SetIntegrityLaunchAuto();
  // Sets download_speed_limited when the downloading_speed_limit setting is above 0;
  // never clears it.
  void UpdateSpeedLimited();
  // An empty to-version only fills version_from while both versions are unknown.
  void SetReportVersions(const qx::String& language, const qx::String& from, const qx::String& to);

  // The update activity was created: keeps the installed versions (once per
  // installation) and starts timing the update.
  void OnUpdateActivityCreated();
  // Stops timing the update and keeps its seconds as the report's update_time.
  void RecordUpdateTime();
  // A torrent or HTTP download state of the update: its CDN name, its time, report phase 1.
  void OnDownloadStarted(const qx::String& cdnName);
  void OnDownloadFinished();
  // Called on every step of a torrent download with the session's download rate:
  // 300 seconds below 2 bytes per second, over polls less than 3 seconds apart,
  // mark the download interrupted.
  void CheckDownloadStall(std::uint32_t rate);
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
  // The statistics plug-in's per-peer counts, taken from its table: the report's
  // per-peer-type and per-provider download sizes, and the current part's download
  // record (bytes per source class, hash failures, and the seconds they were counted over).
  void AddPeerCounts(const stats::PeerStatsTable& table, std::uint64_t seconds);
  void AddPartDownloadAmount(const StatisticsDownloadItem& item);
  // The report's patch records from the download items since the previous call.
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items);
  // Whether the current part's download record counts any byte.
  bool HasPartDownloadAmount() const;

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
  Phase GetReportPhase() const { return static_cast<Phase>(pvt_reportPhase); }
  Phase GetPartPhase() const { return static_cast<Phase>(pvt_partPhase); }
  void SetReportPhase(std::int32_t phase) { pvt_reportPhase = phase; }
  void SetPartPhase(std::int32_t phase) { pvt_partPhase = phase; }

  // Hands the report to a storage for the events endpoint when something worth a
  // report happened and the endpoint is known; true when it did.
  bool SendPendingReport();
  // Every stopwatch, flag, phase and the events URL back to their start, and a fresh
  // report that keeps download_speed_limited.
  void Reset();

 private:
  // download_average_speed from download_size over download_time.
  static void pvt_UpdateAverageSpeed(StatisticsReport& report);
  void pvt_RecordPatch(StatisticsReport& report, const StatisticsDownloadItem& item, bool parallel);

  std::string pvt_CurrentPart() const { return CurrentPartName(pvt_settings()); }

  StatisticsRecords& pvt_records;
  StatisticsManager& pvt_sender;
  SettingsSource pvt_settings;
  qx::utils::StopWatch pvt_updateWatch;
  qx::utils::StopWatch pvt_downloadWatch;
  qx::utils::StopWatch pvt_unpackWatch;
  qx::utils::StopWatch pvt_bdiffsWatch;
  qx::utils::StopWatch pvt_bdiffFileWatch;
  // Records a patched file's seconds in bdiff_per_file_time.
  void pvt_RecordBdiffFileTime(const qx::String& path, std::int32_t seconds);
  DownloadStallWatch pvt_stall;
  bool pvt_reportPending = false;
  std::string pvt_eventsUrl;
  std::int32_t pvt_reportPhase = PHASE_NONE;
  std::int32_t pvt_partPhase = PHASE_NONE;
};
