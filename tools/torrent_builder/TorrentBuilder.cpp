/*
 * Turns one file into bencoded torrent bytes and writes them out. WriteTorrent calls BuildTorrent
 * first, so a failed build leaves an existing output file untouched. BuildTorrent checks the spec,
 * then lets libtorrent hash the file from disk, or uses HashShaped when the torrent is meant to
 * disagree with the file, because libtorrent would read exactly the declared bytes from disk.
 */
#include "TorrentBuilder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <optional>

namespace lt = libtorrent;

namespace torrent_builder {
namespace {

// The pieces' hashes from the file's bytes, zeros past its end, each byte inverted
// when otherBytes holds. A piece wholly past the end is hashed once for all.
void HashShaped(lt::create_torrent& torrent, const std::filesystem::path& file, std::int64_t fileSize,
                bool otherBytes) {
  // Example with pieces of 16384, a file of 20000 bytes and 50000 declared: piece 0 is all file,
  // piece 1 has 3616 file bytes and then zeros, piece 2 is all zeros and its hash is kept, and
  // piece 3 has only 848 bytes, so it is hashed by itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BuildError("cannot read " + file.string());
  const std::int64_t pieceLength = torrent.piece_length();
  std::optional<lt::sha1_hash> beyond;
  std::vector<char> buffer;
  for (lt::piece_index_t piece{0}; piece < lt::piece_index_t{torrent.num_pieces()}; ++piece) {
    const std::int64_t start = static_cast<std::int64_t>(static_cast<int>(piece)) * pieceLength;
    const std::int64_t size = torrent.piece_size(piece);
    const std::int64_t readable = std::clamp<std::int64_t>(fileSize - start, 0, size);
    // The kept hash fits full-length pieces only: a shorter last piece of zeros has a different
    // digest.
    if (readable == 0 && size == pieceLength && beyond) {
      torrent.set_hash(piece, *beyond);
      continue;
    }
    // Refilling with zeros clears the previous piece's bytes, so whatever the read below doesn't
    // cover counts as zero.
    buffer.assign(static_cast<std::size_t>(size), '\0');
    if (readable > 0) {
      in.seekg(start);
      if (!in.read(buffer.data(), static_cast<std::streamsize>(readable))) throw BuildError("cannot read " + file.string());
    }
    if (otherBytes) {
      for (char& byte : buffer) byte = static_cast<char>(~byte);
    }
    const lt::sha1_hash hash = lt::hasher(buffer.data(), static_cast<int>(buffer.size())).final();
    if (readable == 0 && size == pieceLength) beyond = hash;
    torrent.set_hash(piece, hash);
  }
}

}  // namespace

std::vector<char> BuildTorrent(const TorrentSpec& spec) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(spec.file, ec)) throw BuildError("not a file: " + spec.file.string());
  // Made absolute so that parent_path() below names a real directory even for a bare file name;
  // the file storage holds the name alone.
  const std::filesystem::path file = std::filesystem::absolute(spec.file);
  const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(file));
  const std::int64_t declared = spec.declaredSize < 0 ? fileSize : spec.declaredSize;
  const bool shaped = declared != fileSize || spec.otherBytes;
  if (shaped && spec.hybrid) throw BuildError("a torrent that disagrees with its file is v1 only");
  if (declared == 0) throw BuildError("a torrent of no bytes: " + file.string());
  lt::file_storage files;
  files.add_file(file.filename().string(), declared);
  // A BuildError thrown inside passes this handler unchanged; only libtorrent's own exceptions are
  // reworded.
  try {
    lt::create_torrent torrent(files, spec.pieceSize, spec.hybrid ? lt::create_flags_t{} : lt::create_torrent::v1_only);
    for (const std::string& url : spec.webSeeds) torrent.add_url_seed(url);
    torrent.set_creator("torrent_builder");
    if (shaped) {
      HashShaped(torrent, file, fileSize, spec.otherBytes);
    } else {
      lt::error_code error;
      lt::set_piece_hashes(torrent, file.parent_path().string(), error);
      if (error) throw BuildError("hashing " + file.string() + ": " + error.message());
    }
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    return bytes;
  } catch (const lt::system_error& e) {
    throw BuildError("making a torrent of " + file.string() + ": " + e.what());
  }
}

void WriteTorrent(const TorrentSpec& spec, const std::filesystem::path& torrentFile) {
  const std::vector<char> bytes = BuildTorrent(spec);
  std::ofstream out(torrentFile, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the check that follows also catches a write that fails
  // only at the end.
  out.close();
  if (!out) throw BuildError("cannot write " + torrentFile.string());
}

}  // namespace torrent_builder
