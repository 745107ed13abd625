#pragma once
// The pieces of the torrent session's status dump (Torrents::GetStatusText): the
// names of states and connection kinds, and a peer's flags and sources as letters.
#include <cstdint>
#include <string>

#include <libtorrent/peer_info.hpp>

#include "Base/qxString.h"

namespace qx::ptp {

// Connection kinds as the dump names them: 0 standard, 1 web seed, 2 HTTP seed,
// 3 BitTorrent over uTP.
enum CONNECTION_KIND : std::int32_t {
  CONNECTION_STANDARD = 0,
  CONNECTION_WEB_SEED = 1,
  CONNECTION_HTTP_SEED = 2,
  CONNECTION_UTP = 3,
};

String TorrentStateName(std::int32_t state);
String ConnectionTypeName(std::int32_t type);
std::int32_t ConnectionKindOf(const libtorrent::peer_info& peer);
// Thirteen letters: interesting, choked, remote interested, remote choked,
// extensions, local/remote, seed, on parole, optimistic unchoke, reading, writing,
// snubbed, upload-only/downloading.
String PeerFlagsText(const libtorrent::peer_info& peer);
// Six letters: tracker, peer exchange, DHT, local discovery, resume data, incoming.
String PeerSourceText(libtorrent::peer_source_flags_t source);
// FormatSize for 64-bit counts: 4 GiB and more are written in MB too.
String FormatSize64(std::uint64_t bytes, const wchar_t* suffix = nullptr);

}  // namespace qx::ptp
