#pragma once
// The process-wide statistics collector. Its lock is a plain mutex that every caller
// takes, with a scoped guard, around each call into the collector (Instance itself
// takes none). While it holds that lock the collector takes, in this order, the
// report's lock, the preferences lock and the update data's lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class StatisticsCollector {
 public:
  // The phases whose interruption the collector records: 1 download, 2 unpack, 3 binary
  // differences (report) or install (part); 0 none.
  enum : std::int32_t { PHASE_NONE = 0, PHASE_DOWNLOAD = 1, PHASE_UNPACK = 2, PHASE_INSTALL = 3 };

  // The name (UTF-8) of the game part being updated; the preferences' game content
  // answers it, under the preferences lock.
  using CurrentPartSource = std::function<std::string()>;

  static StatisticsCollector& Instance();
  StatisticsCollector(const StatisticsCollector&) = delete;
  StatisticsCollector& operator=(const StatisticsCollector&) = delete;

  std::mutex& GetLock() { return pvt_lock; }

  // Every member below is called with the collector's lock held.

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

  std::int32_t GetReportPhase() const { return pvt_reportPhase; }
  std::int32_t GetPartPhase() const { return pvt_partPhase; }
  void SetReportPhase(std::int32_t phase) { pvt_reportPhase = phase; }
  void SetPartPhase(std::int32_t phase) { pvt_partPhase = phase; }

  // Installed once the preferences exist; without it there is no current part.
  void SetCurrentPartSource(CurrentPartSource source) { pvt_currentPart = std::move(source); }

 private:
  StatisticsCollector() = default;

  std::mutex pvt_lock;
  std::int32_t pvt_reportPhase = PHASE_NONE;
  std::int32_t pvt_partPhase = PHASE_NONE;
  CurrentPartSource pvt_currentPart;
};
