#pragma once
// The same update with the standalone programs, one after another: `curl` asks the
// launcher's update queries again and fetches the volumes the answers name, `7z x`
// unpacks each package, and the diff engines' own programs (zstd, rdiff, xdelta3;
// `cp` for a full copy) rebuild the changed files, each checked against the new version;
// `adler32_files` then sums every rebuilt file, as the launcher checks each against
// the sum its difference file names, and every rebuilt and new file is moved over a
// copy of the game's, as the launcher places them (both timed with the install).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "LauncherRun.h"
#include "Support/UpdateServiceProcess.h"
#include "UpdateWork.h"

namespace bench_update {

struct ProgramsRun {
  double querySeconds = 0;
  double stageSeconds[kStageCount] = {};
  std::uint64_t peakBytes = 0;
  std::size_t summedFiles = 0;  // rebuilt files whose Adler-32 was checked
  std::size_t movedFiles = 0;   // rebuilt and new files moved over the game copy's
  double moveSeconds = 0;       // their moves, within the install's time
  UpdateWork work;
  std::int64_t connections = 0;  // the most connections to the service at once during the run
  std::string failure;

  double Total() const { return querySeconds + stageSeconds[kDownload] + stageSeconds[kUnpack] + stageSeconds[kInstall]; }
};

// queries: the launcher's update queries (path and query); oldTree and newTree: the
// game's files before and after the update; work: a folder of its own.
ProgramsRun RunPrograms(const std::vector<std::string>& queries, const qx::test::UpdateServiceProcess& service,
                        const std::filesystem::path& oldTree, const std::filesystem::path& newTree,
                        const std::filesystem::path& work);

}  // namespace bench_update
