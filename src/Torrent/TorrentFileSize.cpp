/*
 * Parses the torrent file with libtorrent just to read its total length.
 */
#include "Torrent/TorrentFileSize.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include "Platform/Text.h"

namespace qx::ptp {

std::optional<std::uint64_t> DeclaredTorrentSize(const String& torrentFile) {
  if (torrentFile.empty()) return std::nullopt;
  libtorrent::error_code error;
  // Given an error code, this constructor reports an unreadable or malformed file through it
  // instead of throwing.
  const libtorrent::torrent_info info(platform::ToSystemBytes(torrentFile), error);
  if (error || info.total_size() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.total_size());
}

}  // namespace qx::ptp
