/*
 * Credits one connection's downloads to the shared table as differences between running totals.
 * The first unchoke or passed piece sets the baseline, each later pass adds what came since, and
 * closing adds the rest together with the hash failures. Once a started counter has closed, it
 * credits nothing more.
 */
#include "Torrent/PeerStatsCounter.h"

namespace stats {

void PeerStatsCounter::pvt_start(const PeerSnapshot& now) {
  pvt_countedCleanBytes = now.cleanBytes;
  pvt_countedBytes = now.bytes;
  // The key is kept from the start, so later credits reach the same record whatever key a later
  // snapshot carries.
  pvt_key = now.key;
  pvt_started = true;
  (*pvt_store->Lock())[pvt_key].classification = now.classification;
}

void PeerStatsCounter::OnUnchoke(const PeerSnapshot& now) {
  if (!pvt_started && !pvt_closed) pvt_start(now);
}

void PeerStatsCounter::OnPiecePass(const PeerSnapshot& now) {
  if (now.bytes <= 0 || pvt_closed) return;
  if (!pvt_started) {
    pvt_start(now);
    // A first total of 300000 bytes is credited whole; one of 1048832 (0x100100) or more only
    // serves as the baseline for later differences.
    if (pvt_countedBytes < kFirstCreditLimit) {
      const auto table = pvt_store->Lock();
      PeerStatsRecord& record = (*table)[pvt_key];
      record.cleanBytes += static_cast<std::uint64_t>(pvt_countedCleanBytes);
      record.bytes += static_cast<std::uint64_t>(pvt_countedBytes);
    }
    return;
  }
  const std::int64_t cleanDelta = now.cleanBytes - pvt_countedCleanBytes;
  const std::int64_t byteDelta = now.bytes - pvt_countedBytes;
  {
    const auto table = pvt_store->Lock();
    PeerStatsRecord& record = (*table)[pvt_key];
    record.cleanBytes += static_cast<std::uint64_t>(cleanDelta);
    record.bytes += static_cast<std::uint64_t>(byteDelta);
    // The peer's sources may have grown since it was first seen.
    record.classification = now.classification;
  }
  pvt_countedCleanBytes += cleanDelta;
  pvt_countedBytes += byteDelta;
}

void PeerStatsCounter::OnClose(const PeerSnapshot& now) {
  if (!pvt_started || pvt_closed) return;
  pvt_closed = true;
  const bool moreBytes = now.bytes > 0 && now.bytes != pvt_countedBytes;
  // Hash failures are held back until the close, so they need a write even when no bytes came
  // since the last credit.
  if (!moreBytes && pvt_hashFailures == 0) return;
  {
    const auto table = pvt_store->Lock();
    PeerStatsRecord& record = (*table)[pvt_key];
    if (moreBytes) {
      record.cleanBytes += static_cast<std::uint64_t>(now.cleanBytes - pvt_countedCleanBytes);
      record.bytes += static_cast<std::uint64_t>(now.bytes - pvt_countedBytes);
    }
    record.hashFailures += pvt_hashFailures;
    // The connection is still there when it closes: the last credit is
    // classified too, also when the table was emptied since the last one.
    record.classification = now.classification;
  }
  if (moreBytes) {
    pvt_countedCleanBytes = now.cleanBytes;
    pvt_countedBytes = now.bytes;
  }
  pvt_hashFailures = 0;
}

}  // namespace stats
