#pragma once
// A peer that offers every piece of a torrent and answers each request with the
// block it asked for, one byte flipped, so that every piece it sends fails the hash
// check. It connects to 127.0.0.1 only, joins each torrent on a connection of its
// own, holds the connections for a short while, then comes back on new ones (new
// local ports), and stops by itself after a time and a number of connections.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corrupt_peer {

struct Options {
  std::uint16_t port = 0;  // the launcher's BitTorrent port on 127.0.0.1
  // The torrent files; each volume is its torrent file's path without ".torrent".
  std::vector<std::filesystem::path> torrents;
  std::chrono::milliseconds hold{300};  // how long each round of connections lasts
  std::chrono::seconds limit{60};       // the whole run
  int connections = 1000;               // connections opened, at most
  bool help = false;
};

struct Totals {
  int connections = 0;  // connections the launcher accepted
  int blocks = 0;       // blocks sent, each with one byte wrong
};

// The options from the command line; throws std::invalid_argument on a wrong one.
Options ParseOptions(const std::vector<std::string>& args);
std::string OptionsHelp();

// A torrent as the peer serves it.
struct Torrent {
  std::string infoHash;  // the 20 bytes of the v1 info-hash
  std::int64_t pieceLength = 0;
  std::int64_t size = 0;
  int pieces = 0;
  std::filesystem::path volume;
};

// Throws std::runtime_error when the torrent file or its volume cannot be read.
Torrent LoadTorrent(const std::filesystem::path& torrentFile);

// The messages that open a connection: the handshake, a bitfield of every piece and
// an unchoke.
std::string Greeting(const Torrent& torrent, const std::string& peerId);
// The block a request asks for, as a piece message, one byte of it flipped; empty
// when the request lies outside the volume.
std::string WrongBlock(const Torrent& torrent, const std::string& volumeBytes, std::uint32_t piece,
                       std::uint32_t begin, std::uint32_t length);

Totals Run(const Options& options);

}  // namespace corrupt_peer
