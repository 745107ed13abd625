#pragma once
// Folds the torrent statistics plug-in's per-peer counts into the statistics: the
// report's per-peer-type and per-provider download sizes, and the current part's
// download record (bytes per source class, hash failures, the seconds counted).
namespace qx::ptp {
class Torrents;
}
class StatisticsCollector;

namespace stats {

// Empties the per-peer table into the collector's records; the download record gets
// the session's seconds since the last accumulation. Takes the table's lock only to
// take its content, and then the collector's lock itself: call it without either.
void AccumulatePeerStatistics(StatisticsCollector& collector, qx::ptp::Torrents& session);

}  // namespace stats
