#include "Stats/StatisticsReportKeeper.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Stats/StatisticsEventMaps.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/stats_storage_http.h"

namespace {

// The file name after the last separator of either kind.
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DownloadSizeStats* PeerTypeRecord(StatisticsReport& report, std::int32_t type) {
  switch (type) {
    case stats::PEER_TYPE_STATIC_SEEDS: return &report.static_seeds;
    case stats::PEER_TYPE_WEB_SEEDS: return &report.web_seeds;
    case stats::PEER_TYPE_LAUNCHER: return &report.launcher;
    case stats::PEER_TYPE_OTHER: return &report.other;
    default: return nullptr;
  }
}

DownloadSizeStats* ProviderRecord(StatisticsReport& report, std::int32_t provider) {
  switch (provider) {
    case stats::PEER_PROVIDER_DHT: return &report.dht;
    case stats::PEER_PROVIDER_TRACKER: return &report.tracker;
    case stats::PEER_PROVIDER_LSD: return &report.lsd;
    case stats::PEER_PROVIDER_PEER_EXCHANGE: return &report.peer_exchange;
    case stats::PEER_PROVIDER_NONE: return &report.no_provider;
    default: return nullptr;
  }
}

// The two enumerations number the classes alike (compared as numbers: they are
// different types).
static_assert(std::int32_t{StatisticsEventMaps::SOURCE_CDN} == std::int32_t{stats::PEER_SOURCE_CDN} &&
              std::int32_t{StatisticsEventMaps::SOURCE_STATIC_SEEDS} == std::int32_t{stats::PEER_SOURCE_STATIC_SEEDS} &&
              std::int32_t{StatisticsEventMaps::SOURCE_P2P} == std::int32_t{stats::PEER_SOURCE_P2P});

}  // namespace

void StatisticsReportKeeper::pvt_UpdateAverageSpeed(StatisticsReport& report) {
  report.download_average_speed =
      report.download_time == 0 ? static_cast<std::uint32_t>(report.download_size)
                                : static_cast<std::uint32_t>(report.download_size / report.download_time);
}

void StatisticsReportKeeper::SetEventsUrl(const std::string& url) {
  pvt_eventsUrl = url;
  if (const auto messenger = pvt_sender.GetMessenger(StatisticsMessage::KIND_EVENTS)) {
    messenger->SetUrl(url);
  }
}

void StatisticsReportKeeper::SetIntegrityLaunchManual() {
  pvt_records.LockUpdateData()->integrity_launched_manually = true;
}

void StatisticsReportKeeper::SetIntegrityLaunchAuto() {
  pvt_records.LockUpdateData()->integrity_launched_manually = false;
}

void StatisticsReportKeeper::UpdateSpeedLimited() {
  if (pvt_settings().DownloadingSpeedLimit() > 0) SetInReport(&StatisticsReport::download_speed_limited, true);
}

void StatisticsReportKeeper::SetReportVersions(const qx::String& language, const qx::String& from,
                                               const qx::String& to) {
  auto report = pvt_records.LockReport();
  if (to.empty()) {
    if (report->version_from == "unknown" && report->version_to == "unknown") report->version_from = from.ToUtf8();
  } else {
    report->version_from = from.ToUtf8();
    report->version_to = to.ToUtf8();
  }
  report->language = language.ToUtf8();
}

void StatisticsReportKeeper::OnUpdateActivityCreated() {
  pvt_partPhase = PHASE_NONE;
  const bool empty = pvt_records.LockUpdateData()->versions_at_start.empty();
  if (empty) {
    const StatisticsSettings& settings = pvt_settings();
    std::map<std::string, std::string> versions;
    for (const qx::String& part : settings.DeclaredParts()) {
      versions.emplace(part.ToUtf8(), settings.InstalledVersion(part).ToUtf8());
    }
    pvt_records.LockUpdateData()->versions_at_start = std::move(versions);
  }
  pvt_updateWatch.Start();
}

void StatisticsReportKeeper::RecordUpdateTime() {
  pvt_updateWatch.Stop();
  pvt_records.LockReport()->update_time = pvt_updateWatch.GetSeconds();
}

void StatisticsReportKeeper::OnDownloadStarted(const qx::String& cdnName) {
  pvt_records.LockUpdateData()->cdn_name = cdnName;
  pvt_downloadWatch.Start();
  pvt_reportPhase = PHASE_DOWNLOAD;
}

void StatisticsReportKeeper::OnDownloadFinished() {
  pvt_downloadWatch.Stop();
  auto report = pvt_records.LockReport();
  report->download_time += pvt_downloadWatch.GetSeconds();
  pvt_UpdateAverageSpeed(*report);
}

void StatisticsReportKeeper::CheckDownloadStall(std::uint32_t rate) {
  if (pvt_reportPhase != PHASE_DOWNLOAD) return;
  if (pvt_stall.Poll(rate)) MarkInterrupted();
}

void StatisticsReportKeeper::OnBdiffsStarted() {
  pvt_bdiffsWatch.Start();
  pvt_reportPhase = PHASE_INSTALL;
}

void StatisticsReportKeeper::OnBdiffsFinished() {
  pvt_bdiffsWatch.Stop();
  pvt_records.LockReport()->bdiffs_time += pvt_bdiffsWatch.GetSeconds();
}

void StatisticsReportKeeper::OnBdiffFileStarted() { pvt_bdiffFileWatch.Start(); }

void StatisticsReportKeeper::OnBdiffFileFinished(const qx::String& path, std::int32_t result) {
  pvt_bdiffFileWatch.Stop();
  if (result != 0) return;
  pvt_RecordBdiffFileTime(path, static_cast<std::int32_t>(pvt_bdiffFileWatch.GetSeconds()));
}

void StatisticsReportKeeper::OnBdiffsFinishedAhead(std::uint32_t milliseconds) {
  pvt_bdiffsWatch.Stop();
  pvt_records.LockReport()->bdiffs_time += milliseconds / 1000u;
}

void StatisticsReportKeeper::OnBdiffFileFinishedAhead(const qx::String& path, std::int32_t result,
                                                      std::uint32_t milliseconds) {
  pvt_bdiffFileWatch.Stop();
  if (result != 0) return;
  pvt_RecordBdiffFileTime(path, static_cast<std::int32_t>(milliseconds / 1000u));
}

void StatisticsReportKeeper::pvt_RecordBdiffFileTime(const qx::String& path, std::int32_t seconds) {
  const std::string name = FileNameOf(path.ToUtf8());
  auto report = pvt_records.LockReport();
  auto& files = report->bdiff_per_file_time;
  const auto found = std::find_if(files.begin(), files.end(), [&name](const auto& f) { return f.name == name; });
  if (found != files.end()) {
    found->time = seconds;
  } else {
    files.push_back({name, seconds});
  }
}

void StatisticsReportKeeper::OnPatchUnpackStarted(const qx::String& patchName) {
  {
    auto report = pvt_records.LockReport();
    StatisticsPatchRecord& patch = report->GetPatch(patchName.ToUtf8());
    if (patch.protocol == "none") patch.patch_size = 0;
  }
  pvt_unpackWatch.Start();
  pvt_reportPhase = PHASE_UNPACK;
}

void StatisticsReportKeeper::OnPatchUnpackFinished(const qx::String& patchName) {
  pvt_unpackWatch.Stop();
  const std::uint32_t seconds = pvt_unpackWatch.GetSeconds();
  {
    auto report = pvt_records.LockReport();
    report->GetPatch(patchName.ToUtf8()).unpack_time = seconds;
    report->unpack_time += seconds;
  }
  const std::string part = pvt_CurrentPart();
  pvt_records.LockUpdateData()->unpack_records[part].seconds += seconds;
  pvt_reportPhase = PHASE_INSTALL;
}

void StatisticsReportKeeper::AddDownloadStats(const StatisticsEventMaps& stats) {
  const std::string part = pvt_CurrentPart();
  pvt_records.LockUpdateData()->download_records[part].stats.Merge(stats);
}

void StatisticsReportKeeper::AddPeerCounts(const stats::PeerStatsTable& table, std::uint64_t seconds) {
  StatisticsEventMaps gathered;
  gathered.seconds = seconds;
  {
    auto report = pvt_records.LockReport();
    for (const auto& [key, record] : table) {
      for (DownloadSizeStats* sizes : {PeerTypeRecord(*report, record.classification.type),
                                       ProviderRecord(*report, record.classification.provider)}) {
        if (!sizes) continue;
        sizes->download_size += record.cleanBytes;
        sizes->peers_count += 1;
      }
      gathered.AddCleanBytesUnnamed(record.classification.sourceClass, record.cleanBytes);
      gathered.AddBytesUnnamed(record.classification.sourceClass, record.bytes);
      gathered.hash_failures += record.hashFailures;
    }
    for (DownloadSizeStats* sizes : {&report->dht, &report->tracker, &report->lsd, &report->peer_exchange,
                                     &report->no_provider, &report->static_seeds, &report->web_seeds,
                                     &report->launcher, &report->other}) {
      sizes->ComputeRate();
    }
  }
  AddDownloadStats(gathered);
}

void StatisticsReportKeeper::AddPartDownloadAmount(const StatisticsDownloadItem& item) {
  const std::string part = pvt_CurrentPart();
  pvt_records.LockUpdateData()->download_records[part].amount_of_data += item.size;
}

void StatisticsReportKeeper::RecordPatches(const std::vector<StatisticsDownloadItem>& items) {
  const auto torrents = std::count_if(items.begin(), items.end(), [](const auto& item) { return item.method == L"ptp"; });
  auto report = pvt_records.LockReport();
  for (const StatisticsDownloadItem& item : items) pvt_RecordPatch(*report, item, torrents >= 2);
  for (auto& [name, patch] : report->patches) {
    if (patch.protocol != "none") continue;
    patch.fully_downloaded = false;
    MarkPhaseInterrupted(PHASE_DOWNLOAD);
  }
}

void StatisticsReportKeeper::pvt_RecordPatch(StatisticsReport& report, const StatisticsDownloadItem& item,
                                             bool parallel) {
  StatisticsPatchRecord& patch = report.GetPatch(item.patch_name.ToUtf8());
  if (item.method == L"http") {
    patch.server_ip = item.server.ToUtf8();
    patch.parallel_downloaded = false;
    report.http.download_size += item.size;
    report.http.peers_count += 1;
    report.http.ComputeRate();
  } else if (parallel) {
    patch.parallel_downloaded = true;
  }
  if (item.size != 0 && item.received_size != 0 && item.size != item.received_size) {
    patch.fully_downloaded = false;
    MarkPhaseInterrupted(PHASE_DOWNLOAD);
  }
  patch.protocol = item.method == L"ptp" ? std::string("p2p") : item.method.ToUtf8();
  patch.patch_size = item.size;
  patch.download_time = item.download_seconds;
  report.download_size += item.size;
  pvt_UpdateAverageSpeed(report);
}

bool StatisticsReportKeeper::HasPartDownloadAmount() const {
  const std::string part = pvt_CurrentPart();
  auto data = pvt_records.LockUpdateData();
  const auto found = data->download_records.find(part);
  return found != data->download_records.end() && found->second.amount_of_data != 0;
}

void StatisticsReportKeeper::MarkInterrupted() {
  MarkPhaseInterrupted(pvt_reportPhase);
  MarkPartInterrupted(pvt_partPhase);
}

void StatisticsReportKeeper::MarkPhaseInterrupted(std::int32_t phase) {
  auto report = pvt_records.LockReport();
  switch (phase) {
    case PHASE_DOWNLOAD: report->download_interrupted = true; break;
    case PHASE_UNPACK: report->unpack_interrupted = true; break;
    case PHASE_INSTALL: report->bdiffs_interrupted = true; break;
    default: break;
  }
}

void StatisticsReportKeeper::MarkPartInterrupted(std::int32_t phase) {
  if (phase != PHASE_DOWNLOAD && phase != PHASE_UNPACK && phase != PHASE_INSTALL) return;
  const std::string part = pvt_CurrentPart();
  if (part.empty()) return;
  auto data = pvt_records.LockUpdateData();
  switch (phase) {
    case PHASE_DOWNLOAD: data->download_records[part].interrupted = true; break;
    case PHASE_UNPACK: data->unpack_records[part].interrupted = true; break;
    default: data->install_records[part].interrupted = true; break;
  }
}

bool StatisticsReportKeeper::SendPendingReport() {
  if (!pvt_reportPending || pvt_eventsUrl.empty()) return false;
  std::string activeTarget;
  {
    const std::vector<qx::String> parts = pvt_settings().ChainParts();
    if (!parts.empty()) activeTarget = parts.back().ToUtf8();
  }
  // The storage only starts its request: nothing here waits for the server.
  pvt_sender.ClearStorages();
  pvt_sender.AddStorage(std::make_shared<stats::HttpStorage>(pvt_eventsUrl + "/stats/"));
  pvt_sender.SendReport(*pvt_records.LockReport(), activeTarget);
  return true;
}

void StatisticsReportKeeper::Reset() {
  for (qx::utils::StopWatch* watch :
       {&pvt_updateWatch, &pvt_downloadWatch, &pvt_unpackWatch, &pvt_bdiffsWatch, &pvt_bdiffFileWatch}) {
    *watch = qx::utils::StopWatch();
  }
  pvt_stall.Reset();
  pvt_reportPending = false;
  pvt_eventsUrl.clear();
  pvt_reportPhase = PHASE_NONE;
  pvt_partPhase = PHASE_NONE;
  const bool speedLimited = pvt_records.LockReport()->download_speed_limited;
  pvt_records.ResetReport();
  pvt_records.LockReport()->download_speed_limited = speedLimited;
}
