#pragma once
// What a torrent file declares, read before the torrent goes to the session: the
// total length of its files, so that the owner can hold it against the size it
// expects of the download.
#include <cstdint>
#include <optional>

#include "Base/qxString.h"

namespace qx::ptp {

// The total length the torrent file declares; none when it cannot be read or is no torrent.
std::optional<std::uint64_t> DeclaredTorrentSize(const String& torrentFile);

}  // namespace qx::ptp
