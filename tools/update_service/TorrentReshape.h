#pragma once
// Torrent files that disagree with their volumes, made on request from the
// volume beside the torrent file (see TorrentFault).
#include <filesystem>
#include <optional>
#include <vector>

#include "ServiceOptions.h"

namespace update_service {

// The torrent file made again in the fault's shape; none when there is no fault,
// the file is no torrent or its volume is not beside it (it is then served as it is).
std::optional<std::vector<char>> ReshapedTorrent(const std::filesystem::path& torrentFile, const TorrentFault& fault);

}  // namespace update_service
