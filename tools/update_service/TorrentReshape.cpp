/*
 * Rebuilds a torrent from the volume beside it so that its declared size or its hashes follow the
 * requested fault. The existing torrent is parsed only for its web seeds and piece length, which
 * carry over to the new one. An empty result covers both "nothing to change" and failures such as
 * an unreadable torrent or a failed build.
 */
#include "TorrentReshape.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include "TorrentBuilder.h"

namespace update_service {

std::optional<std::vector<char>> ReshapedTorrent(const std::filesystem::path& torrentFile, const TorrentFault& fault) {
  if (fault.kind == TorrentFault::Kind::None || torrentFile.extension() != ".torrent") return std::nullopt;
  std::filesystem::path volume = torrentFile;
  // Drops only the last extension: "a.bin.torrent" looks for "a.bin".
  volume.replace_extension();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(volume, ec)) return std::nullopt;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(volume, ec));
  if (ec || size == 0) return std::nullopt;
  libtorrent::error_code error;
  const libtorrent::torrent_info info(torrentFile.string(), error);
  if (error) return std::nullopt;

  torrent_builder::TorrentSpec spec;
  spec.file = volume;
  for (const libtorrent::web_seed_entry& seed : info.web_seeds()) spec.webSeeds.push_back(seed.url);
  spec.pieceSize = info.piece_length();
  const std::int64_t piece = info.piece_length();
  switch (fault.kind) {
    case TorrentFault::Kind::OnePieceShort:
      // With 16384-byte pieces, 40000 bytes become 23616. A volume of one piece or less is halved
      // instead, rounding up (10001 gives 5001), so the declared size stays above zero.
      spec.declaredSize = size > piece ? size - piece : (size + 1) / 2;
      break;
    case TorrentFault::Kind::OnePieceLong:
      spec.declaredSize = size + piece;
      break;
    case TorrentFault::Kind::Length:
      spec.declaredSize = fault.length;
      break;
    case TorrentFault::Kind::OtherHashes:
      spec.otherBytes = true;
      break;
    case TorrentFault::Kind::None:
      break;
  }
  try {
    return torrent_builder::BuildTorrent(spec);
  } catch (const torrent_builder::BuildError&) {
    return std::nullopt;
  }
}

}  // namespace update_service
