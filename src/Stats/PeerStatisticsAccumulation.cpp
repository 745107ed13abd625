#include "Stats/PeerStatisticsAccumulation.h"

#include <cstdint>

#include "Stats/StatisticsCollector.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/Torrents.h"

namespace stats {

void AccumulatePeerStatistics(StatisticsCollector& collector, qx::ptp::Torrents& session) {
  // The plug-ins credit the table from libtorrent's network thread: its lock is held
  // only to take the content, never while waiting for another lock.
  const PeerStatsTable table = session.PeerStatistics().Take();
  // Every accumulation adds the time since the one before, so that a record's
  // seconds are the time its bytes were counted over, however often it is asked.
  const std::uint64_t seconds = session.TakeUncountedSeconds();
  collector.Tell([&table, seconds](StatisticsCollector& held) { held.Keeper().AddPeerCounts(table, seconds); });
}

}  // namespace stats
