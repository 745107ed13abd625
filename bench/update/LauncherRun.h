#pragma once
// The launcher's update, without a display, in a fresh copy of the installed game;
// its stages timed from its log lines as they appear, with the processor time the
// launcher spent in each.
#include <filesystem>

#include "BenchSupport.h"
#include "Support/UpdateServiceProcess.h"
#include "UpdateWork.h"

namespace bench_update {

// The stages, as the launcher's log tells them and as the programs do them.
enum Stage { kDownload, kUnpack, kInstall, kStageCount };
inline constexpr const char* kStageNames[kStageCount] = {"download", "unpack", "install"};

struct LauncherRun {
  bench::ProgramRun program;
  double stageSeconds[kStageCount] = {};
  // The launcher process's processor time (user and system) in each stage.
  double stageProcessorSeconds[kStageCount] = {};
  bool complete = false;
  // From the start to the line "Update complete"; the background run then waits out
  // its idle-shutdown countdown before it ends.
  double updateSeconds = 0;
  // The volumes from the service's request log; the unpacked files and bytes from the
  // listing of each package its log says it extracted ("patch file extracted. name:"),
  // the difference files from its "apply bin-diffs. process file" lines.
  UpdateWork work;
  Requests requests;  // the service's requests during the run
  std::int64_t connections = 0;  // the most connections to the service at once during the run
};

enum class Transport { kBitTorrent = 1, kHttp = 2 };

// The launcher program in a fresh copy (game) of sample/installed, with one transport.
LauncherRun RunLauncher(const std::filesystem::path& launcher, const std::filesystem::path& sample,
                        const std::filesystem::path& game, Transport transport,
                        const qx::test::UpdateServiceProcess& service);

}  // namespace bench_update
