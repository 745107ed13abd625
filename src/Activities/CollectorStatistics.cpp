#include "Activities/CollectorStatistics.h"

#include <array>
#include <cstddef>
#include <vector>

#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"

using Kind = UpdateEventKind;
using Phase = StatisticsReportKeeper::Phase;

namespace {

using Counter = void (*)(StatisticsCollector& c, const UpdateEvent& e);

struct StatisticsRow {
  Kind kind;
  Counter entry;
};

void ErrorInPartPhase(StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetPartPhase()); }
void ErrorInReportPhase(StatisticsCollector& c) { c.Events().OnErrorOccurred(c.Keeper().GetReportPhase()); }

// What each kind of event counts; kinds not listed count nothing.
constexpr StatisticsRow kStatisticsRows[] = {
    {Kind::RunCreated, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().OnUpdateActivityCreated(); }},
    {Kind::RunStopped, [](StatisticsCollector& c, const UpdateEvent&) { ErrorInReportPhase(c); }},
    {Kind::PartStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnPartUpdateStarted(); }},
    {Kind::QueryFailed, [](StatisticsCollector& c, const UpdateEvent&) { ErrorInPartPhase(c); }},
    {Kind::PartQueryFailed, [](StatisticsCollector& c, const UpdateEvent&) { ErrorInPartPhase(c); }},
    {Kind::InstallationStarted,
     [](StatisticsCollector& c, const UpdateEvent& e) { c.Events().OnGameInstallationStarted(e.name, e.to); }},
    {Kind::DownloadStarted, [](StatisticsCollector& c, const UpdateEvent& e) { c.Events().OnPartDownloadStarted(e.to); }},
    {Kind::DownloadFinished, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnPartDownloadFinished(); }},
    {Kind::InstallFailed,
     [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnErrorOccurred(StatisticsReportKeeper::PHASE_INSTALL); }},
    {Kind::PartFinished, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnPartUpdateFinished(); }},
    {Kind::NothingBrought, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkInterrupted(); }},
    {Kind::AnswerRepeated, [](StatisticsCollector& c, const UpdateEvent&) { ErrorInPartPhase(c); }},
    {Kind::AppTypeSaveFailed,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       // Only when the chain goes back to its app type: the part failed.
       if (!e.flag) ErrorInPartPhase(c);
     }},
    {Kind::PreferencesSaveFailed, [](StatisticsCollector& c, const UpdateEvent&) { ErrorInPartPhase(c); }},
    {Kind::PreviousDownloads,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       if (!e.downloads.empty()) c.Keeper().RecordPatches(e.downloads);
     }},
    {Kind::FetchPhaseStarted, [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().OnDownloadStarted(e.name); }},
    {Kind::FetchPhaseFinished, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().OnDownloadFinished(); }},
    {Kind::FetchInterrupted, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkInterrupted(); }},
    {Kind::TorrentAdded, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().SetReportPending(); }},
    {Kind::TorrentFetched,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       for (const StatisticsDownloadItem& item : e.downloads) c.Keeper().AddPartDownloadAmount(item);
     }},
    {Kind::HttpFetched,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       c.Keeper().SetReportPending();
       for (const StatisticsDownloadItem& item : e.downloads) {
         c.Keeper().AddPartDownloadAmount(item);
         StatisticsEventMaps stats;
         stats.seconds = item.download_seconds;
         stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, e.name, item.size);
         c.Keeper().AddDownloadStats(stats);
       }
     }},
    {Kind::TorrentListFailed,
     [](StatisticsCollector& c, const UpdateEvent&) {
       c.Keeper().MarkInterrupted();
       ErrorInReportPhase(c);
     }},
    {Kind::DownloadFailed,
     [](StatisticsCollector& c, const UpdateEvent&) {
       ErrorInReportPhase(c);
       c.Keeper().MarkInterrupted();
     }},
    {Kind::TorrentDownloadRate,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       c.Keeper().CheckDownloadStall(static_cast<std::uint32_t>(e.bytes));
     }},
    {Kind::TorrentSessionEnded, [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().SetUploadSize(e.session); }},
    {Kind::EarlierDownloadFound,
     [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkPartInterrupted(StatisticsReportKeeper::PHASE_DOWNLOAD); }},
    {Kind::EarlierUnpackFound,
     [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkPartInterrupted(StatisticsReportKeeper::PHASE_INSTALL); }},
    {Kind::ReportVersions,
     [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().SetReportVersions(e.name, e.from, e.to); }},
    {Kind::PackageOpened, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().SetReportPending(); }},
    {Kind::UnpackStopped,
     [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnErrorOccurred(StatisticsReportKeeper::PHASE_UNPACK); }},
    {Kind::UnpackStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnPartUnpackStarted(); }},
    {Kind::PackageUnpackStarted, [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().OnPatchUnpackStarted(e.name); }},
    {Kind::PackageUnpacked, [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().OnPatchUnpackFinished(e.name); }},
    {Kind::UnpackFinished, [](StatisticsCollector& c, const UpdateEvent& e) { c.Events().OnPartUnpackFinished(e.flag); }},
    {Kind::UnpackInterrupted, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkInterrupted(); }},
    {Kind::ClientFound, [](StatisticsCollector& c, const UpdateEvent&) { c.OnGameInstallationFinished(); }},
    {Kind::QueryAsking,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       // Only the query for the answer reports its address.
       if (e.flag) c.Keeper().SetEventsUrl(e.name.ToUtf8());
     }},
    {Kind::QuerySent, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnUpdateRequest(); }},
    {Kind::QueryDiskFull, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkInterrupted(); }},
    {Kind::IntegrityRequested, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnIntegrityRequest(); }},
    {Kind::IntegrityInfoAddress, [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().SetEventsUrl(e.name.ToUtf8()); }},
    {Kind::IntegrityStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnIntegrityStarted(); }},
    {Kind::IntegrityFileRepaired,
     [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().AddIntegrityFile(static_cast<std::uint32_t>(e.bytes)); }},
    {Kind::IntegrityFinished, [](StatisticsCollector& c, const UpdateEvent& e) { c.Events().OnIntegrityFinished(e.bytes); }},
    {Kind::InstallStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Events().OnPartInstallStarted(); }},
    {Kind::InstallFinished, [](StatisticsCollector& c, const UpdateEvent& e) { c.Events().OnPartInstallFinished(e.flag); }},
    {Kind::DiffsStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().OnBdiffsStarted(); }},
    {Kind::DiffsFinished, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().OnBdiffsFinished(); }},
    {Kind::DiffsFinishedAhead,
     [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().OnBdiffsFinishedAhead(e.milliseconds); }},
    {Kind::DiffDecodeStarted, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().OnBdiffFileStarted(); }},
    {Kind::DiffDecodeFinished,
     [](StatisticsCollector& c, const UpdateEvent& e) { c.Keeper().OnBdiffFileFinished(e.name, e.code); }},
    {Kind::DiffDecodeTakenAhead,
     [](StatisticsCollector& c, const UpdateEvent& e) {
       // Its start, and its end when counted, under one lock.
       c.Keeper().OnBdiffFileStarted();
       if (e.flag) c.Keeper().OnBdiffFileFinishedAhead(e.name, e.code, e.milliseconds);
     }},
    {Kind::InstallInterrupted, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().MarkInterrupted(); }},
    {Kind::IntegrityRequestAdded, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().SetIntegrityLaunchAuto(); }},
    {Kind::InstallAlertTaken, [](StatisticsCollector& c, const UpdateEvent&) { c.Keeper().SetReportPending(); }},
};

const std::array<Counter, kUpdateEventKinds>& StatisticsTable() {
  static const auto table = TableByKind<Counter>(kStatisticsRows);
  return table;
}

}  // namespace

qx::String CollectorStatistics::InstallationId() { return pvt_collector.GetInstallationId(); }

bool CollectorStatistics::Counts(UpdateEventKind kind) {
  return StatisticsTable()[static_cast<std::size_t>(kind)] != nullptr;
}

void CollectorStatistics::Count(const UpdateEvent& event) {
  const Counter count = StatisticsTable()[static_cast<std::size_t>(event.kind)];
  if (count == nullptr) return;
  pvt_collector.Tell([&](StatisticsCollector& c) { count(c, event); });
}
