/*
 * Empties the table by a swap, so no record is copied under the lock.
 */
#include "Torrent/PeerStatsTable.h"

namespace stats {

PeerStatsTable PeerStatsStore::Take() {
  PeerStatsTable taken;
  taken.swap(*Lock());
  return taken;
}

}  // namespace stats
