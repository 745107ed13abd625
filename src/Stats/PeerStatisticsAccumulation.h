#pragma once
// Folds the torrent statistics plug-in's per-peer counts into the statistics: the
// report's per-peer-type and per-provider download sizes, and the current part's
// download record (bytes per source class, hash failures, the seconds counted).
namespace stats {

// Empties the per-peer table. Takes the table's lock only to take its content, and
// then the collector's lock itself: call it without either.
void AccumulatePeerStatistics();

// Makes the torrent session's CollectPeerStatistics call AccumulatePeerStatistics.
void InstallPeerStatisticsCollector();

}  // namespace stats
