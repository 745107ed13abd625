// The collector's records of the update's phases and downloads: they fill the XML
// report and the parts' download records and send nothing.
#include <algorithm>
#include <mutex>

#include "Config/qxLauncherInfoSingle.h"
#include "Stats/PeerStatisticsAccumulation.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"
#include "Stats/StatisticsManager.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/Torrents.h"

namespace {

// A stall counts only over polls less than this many seconds apart.
constexpr std::uint32_t kStallPollGap = 3;
constexpr std::uint32_t kStallSeconds = 300;
constexpr std::uint32_t kStallRate = 2;

// The file name after the last separator of either kind.
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void StatisticsCollector::pvt_updateAverageSpeed(StatisticsReport& report) {
  report.download_average_speed =
      report.download_time == 0 ? static_cast<std::uint32_t>(report.download_size)
                                : static_cast<std::uint32_t>(report.download_size / report.download_time);
}

void StatisticsCollector::SetIntegrityLaunchAuto() { GetLockedStatisticsUpdateData()->integrity_launched_manually = false; }

void StatisticsCollector::UpdateSpeedLimited() {
  const bool limited = qx::utils::LauncherInfoSingle::GetLocked()->GetDownloadingSpeedLimit() > 0;
  if (limited) GetLockedStatisticsReport()->download_speed_limited = true;
}

void StatisticsCollector::SetReportVersions(const qx::String& language, const qx::String& from, const qx::String& to) {
  auto report = GetLockedStatisticsReport();
  if (to.empty()) {
    if (report->version_from == "unknown" && report->version_to == "unknown") report->version_from = from.ToUtf8();
  } else {
    report->version_from = from.ToUtf8();
    report->version_to = to.ToUtf8();
  }
  report->language = language.ToUtf8();
}

void StatisticsCollector::AddIntegrityFile(std::uint32_t size) {
  {
    auto report = GetLockedStatisticsReport();
    report->files_size_ic += size;
    report->files_count_ic += 1;
  }
  SetReportPending();
}

void StatisticsCollector::OnDownloadStarted(const qx::String& cdnName) {
  GetLockedStatisticsUpdateData()->cdn_name = cdnName;
  pvt_downloadWatch.Start();
  pvt_reportPhase = PHASE_DOWNLOAD;
}

void StatisticsCollector::OnDownloadFinished() {
  pvt_downloadWatch.Stop();
  auto report = GetLockedStatisticsReport();
  report->download_time += pvt_downloadWatch.GetSeconds();
  pvt_updateAverageSpeed(*report);
}

void StatisticsCollector::CheckDownloadStall(std::uint32_t rate) {
  if (pvt_reportPhase != PHASE_DOWNLOAD) return;
  if (rate < kStallRate) {
    if (!pvt_stallWatch.IsRunning()) {
      pvt_stallWatch.Start();
      return;
    }
    pvt_stallWatch.Stop();
    const std::uint32_t seconds = pvt_stallWatch.GetSeconds();
    if (seconds < kStallPollGap) {
      pvt_stallSeconds += seconds;
      pvt_stallWatch.Start();
      if (pvt_stallSeconds < kStallSeconds) return;
      pvt_stallWatch.Stop();
      pvt_stallSeconds = 0;
      MarkInterrupted();
      return;
    }
  } else if (pvt_stallWatch.IsRunning()) {
    pvt_stallWatch.Stop();
  }
  pvt_stallSeconds = 0;
}

void StatisticsCollector::SetUploadSize(const qx::ptp::SessionStatus& status) {
  GetLockedStatisticsReport()->upload_size = static_cast<std::uint64_t>(status.total_upload);
}

void StatisticsCollector::OnBdiffsStarted() {
  pvt_bdiffsWatch.Start();
  pvt_reportPhase = PHASE_INSTALL;
}

void StatisticsCollector::OnBdiffsFinished() {
  pvt_bdiffsWatch.Stop();
  GetLockedStatisticsReport()->bdiffs_time += pvt_bdiffsWatch.GetSeconds();
}

void StatisticsCollector::OnBdiffFileStarted() { pvt_bdiffFileWatch.Start(); }

void StatisticsCollector::OnBdiffFileFinished(const qx::String& path, std::int32_t result) {
  pvt_bdiffFileWatch.Stop();
  if (result != 0) return;
  const std::string name = FileNameOf(path.ToUtf8());
  const auto seconds = static_cast<std::int32_t>(pvt_bdiffFileWatch.GetSeconds());
  auto report = GetLockedStatisticsReport();
  auto& files = report->bdiff_per_file_time;
  const auto found = std::find_if(files.begin(), files.end(), [&name](const auto& f) { return f.name == name; });
  if (found != files.end()) {
    found->time = seconds;
  } else {
    files.push_back({name, seconds});
  }
}

void StatisticsCollector::OnPatchUnpackStarted(const qx::String& patchName) {
  {
    auto report = GetLockedStatisticsReport();
    StatisticsPatchRecord& patch = report->GetPatch(patchName.ToUtf8());
    if (patch.protocol == "none") patch.patch_size = 0;
  }
  pvt_unpackWatch.Start();
  pvt_reportPhase = PHASE_UNPACK;
}

void StatisticsCollector::OnPatchUnpackFinished(const qx::String& patchName) {
  pvt_unpackWatch.Stop();
  const std::uint32_t seconds = pvt_unpackWatch.GetSeconds();
  {
    auto report = GetLockedStatisticsReport();
    report->GetPatch(patchName.ToUtf8()).unpack_time = seconds;
    report->unpack_time += seconds;
  }
  const std::string part = GetCurrentPart();
  GetLockedStatisticsUpdateData()->unpack_records[part].seconds += seconds;
  pvt_reportPhase = PHASE_INSTALL;
}

void StatisticsCollector::AddDownloadStats(const StatisticsEventMaps& stats) {
  const std::string part = GetCurrentPart();
  GetLockedStatisticsUpdateData()->download_records[part].stats.Merge(stats);
}

void StatisticsCollector::AddPartDownloadAmount(const StatisticsDownloadItem& item) {
  const std::string part = GetCurrentPart();
  GetLockedStatisticsUpdateData()->download_records[part].amount_of_data += item.size;
}

void StatisticsCollector::RecordPatches(const std::vector<StatisticsDownloadItem>& items) {
  const auto torrents = std::count_if(items.begin(), items.end(), [](const auto& item) { return item.method == L"ptp"; });
  const bool parallel = torrents >= 2;
  auto report = GetLockedStatisticsReport();
  for (const StatisticsDownloadItem& item : items) {
    StatisticsPatchRecord& patch = report->GetPatch(item.patch_name.ToUtf8());
    if (item.method == L"http") {
      patch.server_ip = item.server.ToUtf8();
      patch.parallel_downloaded = false;
      report->http.download_size += item.size;
      report->http.peers_count += 1;
      report->http.ComputeRate();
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
    report->download_size += item.size;
    pvt_updateAverageSpeed(*report);
  }
  for (auto& [name, patch] : report->patches) {
    if (patch.protocol != "none") continue;
    patch.fully_downloaded = false;
    MarkPhaseInterrupted(PHASE_DOWNLOAD);
  }
}

namespace stats {
namespace {

// The session seconds that the download records have not been given yet: every
// accumulation adds the time since the one before, so that a record's seconds
// are the time its bytes were counted over, however often it is asked.
std::uint64_t UncountedSessionSeconds() {
  static std::mutex lock;
  static std::uint32_t countedRun = 0;
  static std::uint64_t counted = 0;
  const qx::ptp::Torrents& torrents = qx::ptp::Torrents::Instance();
  if (!torrents.IsRunning()) return 0;
  const std::uint32_t run = torrents.GetSessionRun();
  const std::uint64_t uptime = torrents.GetSessionUptime();
  std::lock_guard guard(lock);
  if (run != countedRun) {
    countedRun = run;
    counted = 0;
  }
  const std::uint64_t uncounted = uptime > counted ? uptime - counted : 0;
  counted = std::max(counted, uptime);
  return uncounted;
}

DownloadSizeStats* PeerTypeRecord(StatisticsReport& report, std::int32_t type) {
  switch (type) {
    case PEER_TYPE_STATIC_SEEDS: return &report.static_seeds;
    case PEER_TYPE_WEB_SEEDS: return &report.web_seeds;
    case PEER_TYPE_LAUNCHER: return &report.launcher;
    case PEER_TYPE_OTHER: return &report.other;
    default: return nullptr;
  }
}

DownloadSizeStats* ProviderRecord(StatisticsReport& report, std::int32_t provider) {
  switch (provider) {
    case PEER_PROVIDER_DHT: return &report.dht;
    case PEER_PROVIDER_TRACKER: return &report.tracker;
    case PEER_PROVIDER_LSD: return &report.lsd;
    case PEER_PROVIDER_PEER_EXCHANGE: return &report.peer_exchange;
    case PEER_PROVIDER_NONE: return &report.no_provider;
    default: return nullptr;
  }
}

}  // namespace

// The two enumerations number the classes alike (compared as numbers: they are
// different types).
static_assert(std::int32_t{StatisticsEventMaps::SOURCE_CDN} == std::int32_t{PEER_SOURCE_CDN} &&
              std::int32_t{StatisticsEventMaps::SOURCE_STATIC_SEEDS} == std::int32_t{PEER_SOURCE_STATIC_SEEDS} &&
              std::int32_t{StatisticsEventMaps::SOURCE_P2P} == std::int32_t{PEER_SOURCE_P2P});

void InstallPeerStatisticsCollector() { qx::ptp::Torrents::SetPeerStatisticsCollector(&AccumulatePeerStatistics); }

void AccumulatePeerStatistics() {
  // The plug-ins credit the table from libtorrent's network thread: its lock is held
  // only to take the content, never while waiting for another lock.
  const PeerStatsTable table = TakePeerStatsTable();
  StatisticsEventMaps gathered;
  gathered.seconds = UncountedSessionSeconds();
  {
    auto report = GetLockedStatisticsReport();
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
  StatisticsCollector::Report([&gathered](StatisticsCollector& collector) { collector.AddDownloadStats(gathered); });
}

}  // namespace stats
