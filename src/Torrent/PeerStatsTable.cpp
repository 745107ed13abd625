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

std::mutex& PeerStatsMutex() { return Store().mutex; }

PeerStatsTable& GetPeerStatsTable() { return Store().table; }

PeerStatsTable TakePeerStatsTable() {
  PeerStatsTable taken;
  std::lock_guard guard(PeerStatsMutex());
  taken.swap(GetPeerStatsTable());
  return taken;
}

}  // namespace stats
