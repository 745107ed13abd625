#pragma once
// The counting half of the statistics peer plug-in, apart from libtorrent: what one
// connection credits to its session's per-peer table, given the connection's download totals
// each time libtorrent tells the plug-in something.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Torrent/PeerStatsTable.h"

namespace stats {

// What the plug-in reads from its connection at one moment.
struct PeerSnapshot {
  std::string key;
  PeerClassification classification;
  std::int64_t cleanBytes = 0;  // payload downloaded from the peer so far
  std::int64_t bytes = 0;       // everything downloaded from the peer so far
};

class PeerStatsCounter {
 public:
  // A first pass larger than this is not credited: the connection may have been
  // open long before the plug-in began to count.
  static constexpr std::int64_t kFirstCreditLimit = 0x100100;

  explicit PeerStatsCounter(std::shared_ptr<PeerStatsStore> store) : pvt_store(std::move(store)) {}

  // The peer unchoked us: counting starts from its present totals, nothing is credited.
  void OnUnchoke(const PeerSnapshot& now);
  // A piece the peer took part in passed its hash check.
  void OnPiecePass(const PeerSnapshot& now);
  void OnPieceFailed() { ++pvt_hashFailures; }
  // The connection closes: what was not credited yet, and the hash failures.
  void OnClose(const PeerSnapshot& now);

  bool IsStarted() const { return pvt_started; }

 private:
  void pvt_start(const PeerSnapshot& now);

  std::shared_ptr<PeerStatsStore> pvt_store;
  std::int64_t pvt_countedCleanBytes = 0;
  std::int64_t pvt_countedBytes = 0;
  std::uint64_t pvt_hashFailures = 0;
  bool pvt_started = false;
  bool pvt_closed = false;
  std::string pvt_key;
};

}  // namespace stats
