#pragma once
// One file to fetch and the sources it may come from: by BitTorrent (its torrent
// file on disk, the file it downloads into and the name it ends with, its web
// seeds) and over HTTP (its address, resumed into its file). The caller fills it
// from its own records; the sources only read it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

struct FetchJob {
  std::uint64_t size = 0;  // of the complete file

  qx::String torrentFile;  // the torrent file, already fetched
  qx::String partialFile;  // where BitTorrent writes while it downloads
  qx::String finalName;    // the complete download's name beside partialFile; empty: the torrent's own
  std::set<qx::String> webSeeds;
  std::int32_t connections = 5;  // per web seed (one each where there are several)

  qx::String url;   // over HTTP
  qx::String file;  // the file HTTP writes, resumed from what it holds
};

// Writes the body of a fetched torrent file, replacing what was there. An empty
// body writes nothing and answers false; so does a failure, with its error.
bool WriteTorrentFile(const qx::String& path, const char* bytes, std::size_t size,
                      std::optional<qx::SysException>* error = nullptr);
