#pragma once
// Makes the torrent file of one package volume: a single-file torrent with the
// volume's web seeds, as the update service hands them out. Used by the tests,
// the benchmarks and the sample-game builder.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace torrent_builder {

struct TorrentSpec {
  std::filesystem::path file;         // the volume
  std::vector<std::string> webSeeds;  // URLs that serve the same file
  std::int32_t pieceSize = 0;         // bytes, a power of two from 16 KiB; 0 lets libtorrent choose
  // v1 torrents are what the launcher's peers and services have always used;
  // hybrid v1+v2 torrents are made on request.
  bool hybrid = false;
  // Torrents that disagree with their volume, for the tests of those who fetch by
  // them (v1 only). The length the torrent declares (-1: the file's): a shorter one
  // hashes the file's first bytes, a longer one hashes zeros past the file's end.
  std::int64_t declaredSize = -1;
  // Every piece hashed from other bytes than the file's (each byte inverted): no
  // piece of the right file passes.
  bool otherBytes = false;
};

class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bencoded torrent; throws BuildError.
std::vector<char> BuildTorrent(const TorrentSpec& spec);
// Writes the torrent file; throws BuildError.
void WriteTorrent(const TorrentSpec& spec, const std::filesystem::path& torrentFile);

}  // namespace torrent_builder
