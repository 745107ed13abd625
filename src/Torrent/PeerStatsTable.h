#pragma once
// The per-peer download counts of a torrent session's statistics plug-ins. The
// plug-ins credit them from libtorrent's network thread; the statistics accumulation
// empties them. Every access goes through a Lock handle, and nothing that holds one
// waits for another lock or for libtorrent.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Base/qxLocked.h"

namespace stats {

enum PEER_TYPE : std::int32_t {
  PEER_TYPE_STATIC_SEEDS = 0,
  PEER_TYPE_WEB_SEEDS = 1,
  PEER_TYPE_LAUNCHER = 2,
  PEER_TYPE_OTHER = 3,
  PEER_TYPE_UNKNOWN = 5,
};

enum PEER_PROVIDER : std::int32_t {
  PEER_PROVIDER_DHT = 0,
  PEER_PROVIDER_TRACKER = 1,
  PEER_PROVIDER_LSD = 2,
  PEER_PROVIDER_PEER_EXCHANGE = 3,
  PEER_PROVIDER_NONE = 4,
  PEER_PROVIDER_UNKNOWN = 5,
};

// Source classes as the download statistics count them (0 CDN, 1 static seeds,
// 2 peer-to-peer); 3 until the peer has been classified.
enum SOURCE_CLASS_OF_PEER : std::int32_t {
  PEER_SOURCE_CDN = 0,
  PEER_SOURCE_STATIC_SEEDS = 1,
  PEER_SOURCE_P2P = 2,
  PEER_SOURCE_UNCLASSIFIED = 3,
};

struct PeerClassification {
  std::int32_t type = PEER_TYPE_UNKNOWN;
  std::int32_t provider = PEER_PROVIDER_UNKNOWN;
  std::int32_t sourceClass = PEER_SOURCE_UNCLASSIFIED;
  bool operator==(const PeerClassification&) const = default;
};

struct PeerStatsRecord {
  PeerClassification classification;
  std::uint64_t cleanBytes = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hashFailures = 0;
};

// Peer key (40 hex digits of the peer id, "/", the endpoint) to its record.
using PeerStatsTable = std::map<std::string, PeerStatsRecord>;

// The table with its lock. The session and each of its plug-ins hold it by a shared
// pointer, so that it outlives the session's network thread.
class PeerStatsStore {
 public:
  qx::utils::Locked<PeerStatsTable, std::mutex> Lock() { return {pvt_mutex, pvt_table}; }
  // Takes the table's content and leaves it empty, under the mutex.
  PeerStatsTable Take();

 private:
  std::mutex pvt_mutex;
  PeerStatsTable pvt_table;
};

}  // namespace stats
