#pragma once
#include <cstdint>

// Bytes downloaded from one kind of peer (or one way of finding peers), the number of
// peers, and the bytes per peer.
struct DownloadSizeStats {
  std::uint64_t download_size = 0;
  std::uint64_t peers_count = 0;
  double rate = 0;

  // Whole bytes per peer, as a double; 0 without peers.
  void ComputeRate() { rate = peers_count == 0 ? 0.0 : static_cast<double>(download_size / peers_count); }
};
