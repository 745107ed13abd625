#include "Torrent/PeerStatsTable.h"

namespace stats {
namespace {

struct PeerStatsStore {
  std::mutex mutex;
  PeerStatsTable table;
};

PeerStatsStore& Store() {
  static PeerStatsStore store;
  return store;
}

// Built before main, so that it outlives the torrent session whose plug-ins use it.
[[maybe_unused]] PeerStatsStore& gStoreAtStartUp = Store();

}  // namespace

qx::utils::Locked<PeerStatsTable, std::mutex> LockPeerStatsTable() {
  PeerStatsStore& store = Store();
  return {store.mutex, store.table};
}

PeerStatsTable TakePeerStatsTable() {
  PeerStatsTable taken;
  taken.swap(*LockPeerStatsTable());
  return taken;
}

}  // namespace stats
