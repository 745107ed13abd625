/*
 * Turns events of the update and the launcher into calls on a StatisticsCollector. Count passes a
 * function to the collector's Tell, which lends it the collector; a short-lived Counter then
 * picks, by the event's type, the overload that does the counting. Update events listed in
 * NotCounted are dropped before Tell is reached, while launcher events have no such filter. A new
 * kind of update event therefore needs either an overload in Counter or a place in NotCounted, and
 * a new launcher kind needs an overload.
 */
#include "Activities/CollectorStatistics.h"

#include <variant>
#include <vector>

#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"

using Phase = StatisticsReportKeeper::Phase;

namespace {

// What each kind of event counts, told to the collector under its lock.
class Counter {
 public:
  explicit Counter(StatisticsCollector& collector) : pvt_c(collector) {}

  // The run.
  void operator()(const event::RunCreated&) const { pvt_c.Keeper().OnUpdateActivityCreated(); }
  // The end of a run is judged by its error's category in pvt_Failed; a failed part, below, is
  // counted under the part's current phase whatever its cause.
  void operator()(const event::UpdateFailed& e) const { pvt_Failed(e.error); }

  // A part.
  void operator()(const event::PartStarted&) const { pvt_c.Events().OnPartUpdateStarted(); }
  void operator()(const event::PartFailed&) const { pvt_ErrorInPartPhase(); }
  void operator()(const event::InstallationStarted& e) const {
    pvt_c.Events().OnGameInstallationStarted(e.part, e.version);
  }
  void operator()(const event::DownloadStarted& e) const { pvt_c.Events().OnPartDownloadStarted(e.version); }
  void operator()(const event::DownloadFinished&) const { pvt_c.Events().OnPartDownloadFinished(); }
  void operator()(const event::PartFinished&) const { pvt_c.Events().OnPartUpdateFinished(); }

  // The downloads.
  void operator()(const event::PreviousDownloads& e) const {
    // An empty list is passed over, so the keeper is not told of patches when there were none.
    if (!e.downloads.empty()) pvt_c.Keeper().RecordPatches(e.downloads);
  }
  void operator()(const event::FetchPhaseStarted& e) const { pvt_c.Keeper().OnDownloadStarted(e.httpName); }
  void operator()(const event::FetchPhaseFinished&) const { pvt_c.Keeper().OnDownloadFinished(); }
  void operator()(const event::FetchInterrupted&) const { pvt_c.Keeper().MarkInterrupted(); }
  void operator()(const event::TorrentAdded&) const { pvt_c.Keeper().SetReportPending(); }
  // Adds the amount only: the report was already set pending by TorrentAdded. HttpFetched has no
  // such earlier event and does both itself.
  void operator()(const event::TorrentFetched& e) const { pvt_c.Keeper().AddPartDownloadAmount(e.download); }
  void operator()(const event::HttpFetched& e) const {
    pvt_c.Keeper().SetReportPending();
    pvt_c.Keeper().AddPartDownloadAmount(e.download);
    // A fresh map for each download holds just its seconds and its bytes under the server's name,
    // so nothing from an earlier download is counted twice.
    StatisticsEventMaps stats;
    stats.seconds = e.download.download_seconds;
    stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, e.httpName, e.download.size);
    pvt_c.Keeper().AddDownloadStats(stats);
  }
  void operator()(const event::TorrentDownloadRate& e) const { pvt_c.Keeper().CheckDownloadStall(e.bytesPerSecond); }
  void operator()(const event::TorrentSessionEnded& e) const {
    // The session's total is set, not added, unlike the integrity sizes below, which grow file by
    // file.
    pvt_c.Keeper().SetInReport(&StatisticsReport::upload_size, static_cast<std::uint64_t>(e.session.total_upload));
  }
  // What interrupts an update's download: a source of a volume failed, or an attempt.
  void operator()(const event::TorrentFileFailed& e) const {
    // An answer that arrived but was not kept counts only if it carries an error. Otherwise the
    // failure counts when no further attempt follows and the volume was given up: again = true
    // gives false, while again = false with givenUp = true gives true.
    const bool interrupted = e.reply.unkept ? e.reply.error != nullptr : !e.again && e.givenUp;
    if (interrupted) pvt_c.Keeper().MarkInterrupted();
  }
  void operator()(const event::TorrentRefused&) const { pvt_c.Keeper().MarkInterrupted(); }
  void operator()(const event::TorrentFailed&) const { pvt_c.Keeper().MarkInterrupted(); }
  void operator()(const event::HttpFailed&) const { pvt_c.Keeper().MarkInterrupted(); }

  // The extraction.
  void operator()(const event::EarlierDownloadFound&) const {
    // The interruption is booked on the phase named here and not on the current one; an earlier
    // unpacking, below, is booked on the install phase instead.
    pvt_c.Keeper().MarkPartInterrupted(StatisticsReportKeeper::PHASE_DOWNLOAD);
  }
  void operator()(const event::EarlierUnpackFound&) const {
    pvt_c.Keeper().MarkPartInterrupted(StatisticsReportKeeper::PHASE_INSTALL);
  }
  void operator()(const event::ReportVersions& e) const { pvt_c.Keeper().SetReportVersions(e.language, e.from, e.to); }
  void operator()(const event::PackageOpened&) const { pvt_c.Keeper().SetReportPending(); }
  void operator()(const event::UnpackStarted&) const { pvt_c.Events().OnPartUnpackStarted(); }
  void operator()(const event::PackageUnpackStarted& e) const { pvt_c.Keeper().OnPatchUnpackStarted(e.firstVolume); }
  void operator()(const event::PackageUnpacked& e) const { pvt_c.Keeper().OnPatchUnpackFinished(e.firstVolume); }
  void operator()(const event::UnpackFinished& e) const { pvt_c.Events().OnPartUnpackFinished(e.succeeded); }
  void operator()(const event::UnpackInterrupted&) const { pvt_c.Keeper().MarkInterrupted(); }

  // The last stage.
  void operator()(const event::ClientFound&) const { pvt_c.OnGameInstallationFinished(); }

  // The update query.
  void operator()(const event::QueryAsking& e) const {
    // Only the query for the answer reports its address.
    if (e.forAnswer) pvt_c.Keeper().SetEventsUrl(e.address.ToUtf8());
  }
  void operator()(const event::QuerySent&) const { pvt_c.Events().OnUpdateRequest(); }

  // A part's integrity check.
  void operator()(const event::IntegrityRequested&) const { pvt_c.Events().OnIntegrityRequest(); }
  void operator()(const event::IntegrityInfoAddress& e) const { pvt_c.Keeper().SetEventsUrl(e.address.ToUtf8()); }
  void operator()(const event::IntegrityStarted&) const { pvt_c.Events().OnIntegrityStarted(); }
  // Both totals build up over the check: three repaired files of 10 bytes add 30 to the size and 3
  // to the count. The narrowing keeps the low 32 bits, so a file of 4294967306 bytes adds 10.
  void operator()(const event::IntegrityFileRepaired& e) const {
    // A file's size as the check list's 32 bits give it.
    pvt_c.Keeper().AddToReport(&StatisticsReport::files_size_ic, static_cast<std::uint32_t>(e.bytes));
    pvt_c.Keeper().AddToReport(&StatisticsReport::files_count_ic, 1);
    pvt_c.Keeper().SetReportPending();
  }
  void operator()(const event::IntegrityFinished& e) const { pvt_c.Events().OnIntegrityFinished(e.repairedBytes); }

  // A part's installation.
  void operator()(const event::InstallStarted&) const { pvt_c.Events().OnPartInstallStarted(); }
  void operator()(const event::InstallFinished& e) const { pvt_c.Events().OnPartInstallFinished(e.succeeded); }
  void operator()(const event::DiffsStarted&) const { pvt_c.Keeper().OnBdiffsStarted(); }
  void operator()(const event::DiffsFinished&) const { pvt_c.Keeper().OnBdiffsFinished(); }
  // The duration comes with the event here, whereas the plain start and finish events above pass
  // none.
  void operator()(const event::DiffsFinishedAhead& e) const { pvt_c.Keeper().OnBdiffsFinishedAhead(e.milliseconds); }
  void operator()(const event::DiffDecodeStarted&) const { pvt_c.Keeper().OnBdiffFileStarted(); }
  void operator()(const event::DiffDecodeFinished& e) const { pvt_c.Keeper().OnBdiffFileFinished(e.file, e.code); }
  void operator()(const event::DiffDecodeTakenAhead& e) const {
    // Its start, and its end when counted, under one lock.
    pvt_c.Keeper().OnBdiffFileStarted();
    // An end that is not counted still leaves the start recorded above, so starts can outnumber
    // ends.
    if (e.counted) pvt_c.Keeper().OnBdiffFileFinishedAhead(e.file, e.code, e.milliseconds);
  }
  void operator()(const event::InstallInterrupted&) const { pvt_c.Keeper().MarkInterrupted(); }
  void operator()(const event::IntegrityRequestAdded&) const { pvt_c.Keeper().SetIntegrityLaunchAuto(); }
  void operator()(const event::InstallAlertTaken&) const { pvt_c.Keeper().SetReportPending(); }

  // The launcher around its runs.
  void operator()(const event::LauncherStarted& e) const { pvt_c.Events().OnLauncherStarted(e.commandLine); }
  void operator()(const event::LauncherClosed&) const { pvt_c.Events().OnLauncherClosed(); }
  void operator()(const event::GameLaunched& e) const { pvt_c.Events().OnGameLaunched(e.launchTypes); }
  // A cancelled update goes through Events() as an interrupted installation; sleep and repeated
  // work, below, only set the keeper's interrupted mark.
  void operator()(const event::UpdateCancelled&) const { pvt_c.Events().OnInstallationInterrupted(); }
  void operator()(const event::IntegrityAskedByPlayer&) const { pvt_c.Keeper().SetIntegrityLaunchManual(); }
  void operator()(const event::SpeedLimitChanged&) const { pvt_c.Keeper().UpdateSpeedLimited(); }
  void operator()(const event::ComputerSlept&) const { pvt_c.Keeper().MarkInterrupted(); }
  void operator()(const event::WorkRepeated&) const { pvt_c.Keeper().MarkInterrupted(); }

 private:
  // The phase is read when the event is handled, so the error is charged to whatever phase the
  // keeper has reached by then. Events that move the phase must therefore be counted before the
  // failure.
  void pvt_ErrorInPartPhase() const { pvt_c.Events().OnErrorOccurred(pvt_c.Keeper().GetPartPhase()); }
  void pvt_ErrorInReportPhase() const { pvt_c.Events().OnErrorOccurred(pvt_c.Keeper().GetReportPhase()); }

  // What the failure that ended the run counts.
  void pvt_Failed(const UpdateError& error) const {
    // There is no default, so a category without a case counts nothing, and compilers can warn
    // about it. Categories that count nothing are listed at the end to show that this is decided.
    switch (error.category) {
      case UpdateErrorCategory::Unexpected:
        pvt_ErrorInReportPhase();
        return;
      case UpdateErrorCategory::Query:
        // Lack of space is the one query failure that counts, and it counts as an interruption,
        // not as an error.
        if (error.code == UpdateErrorCode::NotEnoughSpace) pvt_c.Keeper().MarkInterrupted();
        return;
      case UpdateErrorCategory::Fetch:
        // A refused torrent is no interrupted download.
        if (error.code == UpdateErrorCode::Refused) return;
        if (error.code == UpdateErrorCode::NoTorrentFiles) {
          // Here the mark is set before the phase is read, in the general case below after it.
          // Both calls act on the same keeper, so keep each order as it is.
          pvt_c.Keeper().MarkInterrupted();
          pvt_ErrorInReportPhase();
          return;
        }
        pvt_ErrorInReportPhase();
        pvt_c.Keeper().MarkInterrupted();
        return;
      case UpdateErrorCategory::Unpack:
        // Unpack and install failures name their phase outright, so they are charged correctly
        // whatever phase the keeper holds.
        pvt_c.Events().OnErrorOccurred(StatisticsReportKeeper::PHASE_UNPACK);
        return;
      case UpdateErrorCategory::Install:
        pvt_c.Events().OnErrorOccurred(StatisticsReportKeeper::PHASE_INSTALL);
        return;
      case UpdateErrorCategory::PartEnd:
        // Other failures at a part's end add nothing here.
        if (error.code == UpdateErrorCode::NothingBrought) pvt_c.Keeper().MarkInterrupted();
        return;
      case UpdateErrorCategory::Prepare:
      case UpdateErrorCategory::PartStart:
      case UpdateErrorCategory::Integrity:
      case UpdateErrorCategory::QueryRetry:
      case UpdateErrorCategory::ClearOldFiles:
      case UpdateErrorCategory::Complete:
        return;
    }
  }

  // Borrowed for the length of one Tell call; a Counter must not be kept beyond it.
  StatisticsCollector& pvt_c;
};

using NotCounted = JoinedKinds<StepLogFacts, EventKinds<
    event::RunStateChanged, event::StageChanged, event::PartQueryStarted, event::ChainRestored, event::AnswerTaken,
    event::AnswerSaved, event::FetchStarted, event::FetchProgress, event::ClearingStarted, event::ClearingProgress,
    event::ClearingFinished, event::UnpackingShown, event::UnpackProgress, event::UpdateCompleted,
    event::LaunchAllowed, event::NewsFound, event::IntegrityInfoShown, event::IntegrityCheckShown,
    event::IntegrityFetchStarted, event::IntegrityFetchProgress, event::IntegrityFileChecked, event::InstallShown,
    event::DiffsApplying, event::UpdatersStarting, event::InstallAlertFailed, event::InstallProgress,
    event::UpdatersProgress, event::InstallClearProgress, event::InstallEnded, event::TorrentFileRequested,
    event::TorrentFileArrived, event::TorrentFileLeft, event::ProbeAnswered, event::ProbeFailed,
    event::ProbeNotSent, event::TorrentsStarted, event::TorrentNews, event::TorrentSessionFailed,
    event::HttpRequested, event::RequestNamed, event::HttpNamed, event::OriginalWhole>>;

}  // namespace

qx::String CollectorStatistics::InstallationId() { return pvt_collector.GetInstallationId(); }

// Uses the same list as the visit in Count, so the filter and the visitor can't disagree about
// which kinds are counted. It doesn't touch the collector.
bool CollectorStatistics::Counts(const UpdateEvent& event) { return TakesEvent<NotCounted>(event); }

void CollectorStatistics::Count(const UpdateEvent& event) {
  // Kinds such as FetchProgress leave here, before the collector and its lock are involved.
  if (!Counts(event)) return;
  // The event is captured by reference, so this relies on Tell running the function before it
  // returns. Storing it for later would leave it with a dangling event.
  pvt_collector.Tell([&event](StatisticsCollector& collector) { VisitEvent<NotCounted>(Counter(collector), event); });
}

void CollectorStatistics::Count(const LauncherEvent& event) {
  // Every kind of the launcher counts: std::visit builds only when the table takes each one.
  pvt_collector.Tell([&event](StatisticsCollector& collector) { std::visit(Counter(collector), event); });
}
