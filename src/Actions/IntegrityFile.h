#pragma once
// The files of an integrity check list: reading a list's lines, and where each
// listed file, its download and its torrent lie.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Actions/FetchJob.h"
#include "Base/qxString.h"

enum INTEGRITY_FILE_STATE : std::int32_t {
  INTEGRITY_FILE_LISTED = 1,
  INTEGRITY_FILE_CHECKING = 2,
  INTEGRITY_FILE_DAMAGED = 3,
  INTEGRITY_FILE_PROBE_QUEUED = 4,
  INTEGRITY_FILE_PROBING = 5,
  INTEGRITY_FILE_TORRENT_QUEUED = 6,
  INTEGRITY_FILE_TORRENT_FETCHING = 7,
  INTEGRITY_FILE_TORRENT_READY = 8,
  INTEGRITY_FILE_PTP_DOWNLOADING = 9,
  INTEGRITY_FILE_PTP_DOWNLOADED = 10,
  INTEGRITY_FILE_HTTP_QUEUED = 11,
  INTEGRITY_FILE_HTTP_DOWNLOADING = 12,
  INTEGRITY_FILE_VALID = 13,
};


// "%08X" of a hash of the text's UTF-16 code units (Boost's hash_range combination
// with each unit as its own hash): keeps downloads of equally named files from
// different folders apart in the one patch folder.
qx::String MakeFolderHashPrefix(const qx::String& text);

// One line of a check list: "<path>\t<size>\t<checksum in hex>[\tmissing]".
struct CheckListLine {
  std::string path;  // as listed, "\" or "/" between folders
  std::uint32_t size = 0;
  std::uint32_t checksum = 0;
  bool missing = false;  // the service does not offer the file
};

// The line's fields split at tabs, so that a name may hold blanks. Nothing for a
// line without the three fields or with an unknown fourth one.
std::optional<CheckListLine> ReadCheckListLine(std::string_view line);

// One check list to fetch: its address is base + ".filelist.txt".
struct IntegrityReport {
  qx::String base;
  std::optional<std::uint32_t> requestId;
};

// One file of a check list.
struct IntegrityFile {
  std::int32_t index = 0;
  std::int32_t state = INTEGRITY_FILE_LISTED;
  qx::String name;          // without its folder
  qx::String uniqueName;    // MakeFolderHashPrefix(remoteFolder) + name: its downloads' name
  qx::String localFolder;   // the listed folder, "/" between folders; empty at the top
  qx::String remoteFolder;  // the listed folder as listed
  qx::String reportBase;
  qx::String gameFolder;   // where the file lies, below its listed folder
  qx::String patchFolder;  // where its downloads lie
  std::uint32_t size = 0;
  std::uint32_t checksum = 0;  // Adler-32 of the whole content
  std::optional<bool> available;

  qx::String GetUrl() const;
  qx::String GetTorrentUrl() const;
  qx::String GetLocalFolder() const;
  qx::String GetLocalPath() const;
  qx::String GetDownloadPath() const;
  qx::String GetPartialPath() const;
  qx::String GetTorrentPath() const;
  // Its original's sources: its torrent with its address as web seed, and that
  // address over HTTP, each downloading into the patch folder.
  FetchJob GetFetchJob() const;
  // The opening of the comparison's log lines.
  qx::String Describe() const;
};

// Hands over each entry of a check list that lies inside the game folder (root),
// in list order, as a listed file without index and report; the others are
// logged and skipped.
void ReadCheckListFiles(std::string_view text, const qx::String& root,
                        const std::function<void(std::unique_ptr<IntegrityFile>)>& take);
