#pragma once
// What the update's actions report as they go, each named by what happened. The
// run's presenter turns them into the page and the statistics; an action never
// shows or counts anything itself. Any thread may report (an extraction reports
// from its own thread).
#include <cstdint>

#include "Actions/PageState.h"
#include "Base/qxString.h"
#include "Torrent/ProgressMeter.h"
#include "Torrent/Torrents.h"

class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;

  // The update query. forAnswer is false when only the news address is asked for.
  virtual void QueryAsking(const qx::String& address, bool forAnswer) = 0;
  virtual void QuerySent() = 0;
  virtual void NewsFound(const qx::String& url) = 0;
  // The volumes do not fit: the chain text of the target, the folder and the whole amount needed.
  virtual void QueryDiskFull(const qx::String& title, const qx::String& folder, std::uint64_t needed) = 0;
  virtual void QueryCriticalFailure(const qx::String& title, const qx::String& message) = 0;
  // A failure the query waits out: shown in the status line only.
  virtual void QueryFailurePending(const qx::String& message, STATUS_TYPE statusType) = 0;

  // A download's progress from its meter: once bytes have come, the bar with the
  // amounts and the speed and the status; before, the bar with the time left of the
  // bound (seconds since the meter was reset), and no speed.
  virtual void FetchProgress(const ProgressMeter& meter, bool bytesCame, const qx::String& status,
                             std::int32_t boundSeconds) = 0;
  // The torrent session: its download rate at each step of a BitTorrent download, and
  // its totals when the download ends.
  virtual void TorrentDownloadRate(std::uint32_t bytesPerSecond) = 0;
  virtual void TorrentSessionEnded(const qx::ptp::SessionStatus& status) = 0;

  // What the query finds of an earlier run: volumes fetched in part, a package
  // already unpacked; and the versions the statistics report speaks of.
  virtual void EarlierDownloadFound() = 0;
  virtual void EarlierUnpackFound() = 0;
  virtual void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) = 0;

  // A part's integrity check.
  virtual void IntegrityRequested() = 0;
  // The service the check is about to ask for its information.
  virtual void IntegrityInfoAddress(const qx::String& address) = 0;
  // The check list is asked for: the check proper starts.
  virtual void IntegrityStarted() = 0;
  // The check's start status: the text is that of its current stage.
  virtual void IntegrityStageStarted(const qx::String& status) = 0;
  virtual void IntegrityFileChecked(std::int32_t percent, const qx::String& status) = 0;
  virtual void IntegrityFileRepaired(std::uint32_t size) = 0;
  // The check ended; shown as complete unless it gave up (the part is installed anew).
  virtual void IntegrityFinished(std::uint64_t repairedBytes, bool shown) = 0;
  virtual void IntegrityFailed(const qx::String& message) = 0;
  virtual void IntegritySaveFailed(const qx::String& file) = 0;

  // A part's extraction.
  virtual void UnpackStarted() = 0;
  virtual void PackageUnpackStarted(const qx::String& firstVolume) = 0;
  virtual void PackageUnpacked(const qx::String& firstVolume) = 0;
  virtual void UnpackFinished(bool succeeded) = 0;
  // A package's extraction stopped midway (the one before was cut off, or this one failed).
  virtual void UnpackInterrupted() = 0;

  // A part's installation, from its worker thread: its start and end, the difference
  // files as a whole, each decode (one taken ahead is counted when its time is known),
  // and a step cut off.
  virtual void InstallStarted() = 0;
  virtual void InstallFinished(bool succeeded) = 0;
  virtual void DiffsStarted() = 0;
  virtual void DiffsFinished() = 0;
  virtual void DiffsFinishedAhead(std::uint32_t milliseconds) = 0;
  virtual void DiffDecodeStarted() = 0;
  virtual void DiffDecodeFinished(const qx::String& diff, std::int32_t code) = 0;
  virtual void DiffDecodeTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                                    bool counted) = 0;
  virtual void InstallInterrupted() = 0;
  // A file that could not be patched asks for the part's integrity check.
  virtual void IntegrityRequestAdded() = 0;
  // The installation as the run's thread shows it; title is the part's. updatersOnly:
  // only the part's updater modules run.
  virtual void InstallShown(const qx::String& title, bool updatersOnly) = 0;
  virtual void InstallAlertTaken() = 0;
  virtual void DiffsApplying() = 0;
  virtual void UpdatersStarting(const qx::String& title) = 0;
  virtual void InstallAlertFailed() = 0;
  virtual void InstallProgress(std::int32_t percent, const qx::String& status) = 0;
  // The action ends: done, or failed with the box's text; the launch button follows the chain.
  virtual void InstallActionEnded(const qx::String& title, const qx::String& errorText, bool failed,
                                  bool reachedAppType) = 0;

  // Reports nowhere: the sink of actions run outside an update.
  static UpdateEvents& Silent();
};
