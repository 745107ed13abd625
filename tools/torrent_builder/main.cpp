// make_torrent: writes the single-file torrent of a package volume with its web seeds.
#include <cstdlib>
#include <iostream>
#include <string>

#include "TorrentBuilder.h"

namespace {

constexpr char kUsage[] =
    "usage: make_torrent FILE [--web-seed URL]... [--piece-size BYTES] [--hybrid] [--output TORRENT]\n"
    "  --web-seed URL      a server that serves the same file (repeatable)\n"
    "  --piece-size BYTES  a power of two from 16384 (default: libtorrent's choice)\n"
    "  --hybrid            a v1+v2 torrent (default: v1 only)\n"
    "  --output TORRENT    the torrent file (default: FILE.torrent)\n";

}  // namespace

int main(int argc, char** argv) {
  torrent_builder::TorrentSpec spec;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch below and ends in the usage
    // error with status 2.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--web-seed" && hasValue) {
      // The increment consumes the value, so the loop doesn't read it again as an argument of its
      // own.
      spec.webSeeds.push_back(argv[++i]);
    } else if (arg == "--piece-size" && hasValue) {
      spec.pieceSize = std::atoi(argv[++i]);
    } else if (arg == "--hybrid") {
      spec.hybrid = true;
    } else if (arg == "--output" && hasValue) {
      output = argv[++i];
    } else if (spec.file.empty() && !arg.starts_with("--")) {
      spec.file = arg;
    } else {
      std::cerr << "make_torrent: unexpected \"" << arg << "\"\n" << kUsage;
      return 2;
    }
  }
  if (spec.file.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // The suffix is appended to the whole name: data.bin gives data.bin.torrent.
  if (output.empty()) output = spec.file.string() + ".torrent";
  try {
    torrent_builder::WriteTorrent(spec, output);
  } catch (const torrent_builder::BuildError& e) {
    std::cerr << "make_torrent: " << e.what() << "\n";
    return 1;
  }
  // The path goes to standard output and errors go to standard error, so a script can capture the
  // result.
  std::cout << output << "\n";
  return 0;
}
