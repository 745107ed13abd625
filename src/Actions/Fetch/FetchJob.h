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

  qx::String torrentUrl;   // where its torrent file comes from
  qx::String torrentFile;  // the torrent file on disk
  qx::String partialFile;  // where BitTorrent writes while it downloads
  qx::String finalName;    // the complete download's name beside partialFile; empty: the torrent's own
  qx::String title;        // the file's name in its caller's words; empty: finalName
  std::set<qx::String> webSeeds;
  std::int32_t connections = 5;  // per web seed (one each where there are several)

  qx::String url;   // over HTTP
  qx::String file;  // the file HTTP writes, resumed from what it holds

  // The run's patch folder, where the job's files lie: the way to them is cleared inside it.
  qx::String patchFolder;
};

// Makes way for a file of a fetch in the patch folder: a link (as the link, never
// its target) or a folder in its place, or anything but a folder in the patch
// folder's own place, is removed. Nothing outside the patch folder is touched.
void ClearWayForFetchedFile(const qx::String& patchFolder, const qx::String& path);

// A partial download longer than its file is cut back to the file's size, so that
// nothing past that size can be taken as part of the file; one that cannot be cut
// is removed, to be fetched again. False when it is still longer (neither worked).
// A missing or shorter file stays as it is.
bool CutFetchedFileTo(const qx::String& path, std::uint64_t size);

// Writes the body of a fetched torrent file, replacing what was there (a link as
// the link, never its target). An empty body writes nothing and answers false; so
// does a failure, with its error.
bool WriteTorrentFile(const qx::String& patchFolder, const qx::String& path, const char* bytes, std::size_t size,
                      std::optional<qx::SysException>* error = nullptr);
