#pragma once
// The files of an integrity check list: reading a list's lines, and where each
// listed file, its download and its torrent lie.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/FetchStage.h"
#include "Base/qxString.h"

// What the comparison found of a listed file. A damaged file goes through the
// fetch chain (its FetchState in the originals' fetch) until it is valid or given up.
enum class IntegrityCheck : std::uint8_t {
  Listed,    // not compared yet
  Checking,  // its checksum being read
  Damaged,   // missing or wrong
  Valid,     // in place with its listed content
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
  IntegrityCheck check = IntegrityCheck::Listed;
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
  // The number the log gives its state: 1-3 and 13 for the comparison's, 4-12 for
  // where a damaged file stands in the chain (fetch: its state in the fetch).
  std::int32_t StateNumber(const FetchState& fetch = {}) const;
  // The opening of the comparison's log lines.
  qx::String Describe() const;
};

// Hands over each entry of a check list that lies inside the game folder (root),
// in list order, as a listed file without index and report; the others are
// logged and skipped.
void ReadCheckListFiles(std::string_view text, const qx::String& root, const std::function<void(IntegrityFile)>& take);
