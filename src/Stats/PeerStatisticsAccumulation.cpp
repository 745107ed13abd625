#include "Stats/PeerStatisticsAccumulation.h"

#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/Torrents.h"

namespace stats {
namespace {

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

void AccumulatePeerStatistics(StatisticsCollector& collector, qx::ptp::Torrents& session) {
  // The plug-ins credit the table from libtorrent's network thread: its lock is held
  // only to take the content, never while waiting for another lock.
  const PeerStatsTable table = session.PeerStatistics().Take();
  StatisticsEventMaps gathered;
  // Every accumulation adds the time since the one before, so that a record's
  // seconds are the time its bytes were counted over, however often it is asked.
  gathered.seconds = session.TakeUncountedSeconds();
  {
    auto report = collector.Records().LockReport();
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
  collector.Tell([&gathered](StatisticsCollector& held) { held.Keeper().AddDownloadStats(gathered); });
}

}  // namespace stats
