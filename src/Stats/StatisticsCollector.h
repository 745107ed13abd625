#pragma once
// The statistics collector: every part of the launcher reports what happens through
// it. Each event builds its messages and hands them to the statistics sender it is
// given, which sends them on the messengers' threads (StatisticsEvents); the
// collector also keeps the records the XML report is made of (StatisticsRecords) and
// sends that report when a game installation finishes (StatisticsReportKeeper). The
// application keeps one for the process; what happens in the launcher reaches it as
// events that one table counts (CollectorStatistics, above this layer); a test makes
// its own.
//
// It is reached under its lock through a handle (Hold) or a call that reports and
// drops any failure (Tell). Through either, a caller tells an event to Events() and
// keeps a record with Keeper(). Its events read the settings it is given
// (SetSettings) and its records, so the handle takes what the settings hold their
// reads under before the collector's own lock: the order is kept here, and a caller
// may hold the settings' lock (the preferences') or not.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Base/qxLocked.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Stats/StatisticsEvents.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/StatisticsReportKeeper.h"
#include "Stats/StatisticsSettings.h"

class StatisticsManager;

class StatisticsCollector {
 public:
  // The collector under its lock, with the settings' hold taken first.
  class Handle {
   public:
    StatisticsCollector* operator->() const { return pvt_collector.operator->(); }
    StatisticsCollector& operator*() const { return *pvt_collector; }

   private:
    friend class StatisticsCollector;
    explicit Handle(StatisticsCollector& collector);

    // Declared in the order of taking; released the other way round.
    std::shared_ptr<const void> pvt_settingsHold;
    qx::utils::Locked<StatisticsCollector, std::mutex> pvt_collector;
  };

  // Sends through the given sender, which must outlive the collector. Starts with a
  // fresh report (its installation id read now), no settings and no session id.
  explicit StatisticsCollector(StatisticsManager& sender);

  // This collector under its lock. Blocks until it is free; not for a thread that
  // holds a handle of it.
  Handle Hold();
  // Runs call(collector) under this collector's lock. Statistics never stop the work
  // that reports them: whatever the call throws is dropped.
  template <typename Call>
  void Tell(Call&& call) noexcept {
    try {
      call(*Hold());
    } catch (...) {
    }
  }

  StatisticsCollector(const StatisticsCollector&) = delete;
  StatisticsCollector& operator=(const StatisticsCollector&) = delete;

  // Every member below is called through a handle, unless it says otherwise.

  // What the collector counts into. Called on the object, with or without a handle:
  // the records hold their own lock.
  StatisticsRecords& Records() { return pvt_records; }
  // Where the messages and the report go. Called on the object.
  StatisticsManager& Sender() { return pvt_sender; }

  // The events: which messages each sends (see StatisticsEvents).
  StatisticsEvents& Events() { return pvt_events; }
  // The report's records (see StatisticsReportKeeper).
  StatisticsReportKeeper& Keeper() { return pvt_keeper; }
  const StatisticsReportKeeper& Keeper() const { return pvt_keeper; }

  // The update activity completed: sends "game_installation_finished" when the
  // selected chain is complete, and the XML report when something worth one happened
  // and the events endpoint is known; after a report both parts start again.
  void OnGameInstallationFinished();
  // After a report: every stopwatch, flag, phase and the events URL back to their
  // start, and a fresh report that keeps download_speed_limited.
  void ResetAfterReport();
  // The report's installation id. Takes a handle itself: call it on the object, without one.
  qx::String GetInstallationId();

  // What the events read of the settings and of the game's chain: the collector's
  // owner's view, which must outlive its use; null for none (Nothing). Gives back the
  // view it had. Called on the object, with or without a handle; give the view before
  // the threads that report start, and take it back after they end.
  const StatisticsSettings* SetSettings(const StatisticsSettings* settings) { return pvt_settings.exchange(settings); }
  // The view given, else StatisticsSettings::Nothing(). Called on the object.
  const StatisticsSettings& Settings() const;

 private:
  StatisticsManager& pvt_sender;
  std::mutex pvt_lock;
  std::atomic<const StatisticsSettings*> pvt_settings{nullptr};
  StatisticsRecords pvt_records;
  // The keeper before the events: the events record through it.
  StatisticsReportKeeper pvt_keeper;
  StatisticsEvents pvt_events;
};
