#include "TorrentBuilder.h"

#include <fstream>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

namespace lt = libtorrent;

namespace torrent_builder {

std::vector<char> BuildTorrent(const TorrentSpec& spec) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(spec.file, ec)) throw BuildError("not a file: " + spec.file.string());
  const std::filesystem::path file = std::filesystem::absolute(spec.file);
  lt::file_storage files;
  files.add_file(file.filename().string(), static_cast<std::int64_t>(std::filesystem::file_size(file)));
  try {
    lt::create_torrent torrent(files, spec.pieceSize, spec.hybrid ? lt::create_flags_t{} : lt::create_torrent::v1_only);
    for (const std::string& url : spec.webSeeds) torrent.add_url_seed(url);
    torrent.set_creator("torrent_builder");
    lt::error_code error;
    lt::set_piece_hashes(torrent, file.parent_path().string(), error);
    if (error) throw BuildError("hashing " + file.string() + ": " + error.message());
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
  out.close();
  if (!out) throw BuildError("cannot write " + torrentFile.string());
}

}  // namespace torrent_builder
