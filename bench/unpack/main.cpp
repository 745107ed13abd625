// Unpacking speed of the unpack action against the 7z program.
//
// Writes a game-like tree of incompressible files (1 GiB by default), packs it
// with the sample-game tool's packer into a multi-volume, non-solid package, then
// extracts it several times: through ActionUnpack with 1, 2 and 4 extraction
// threads, and with `7z x`. Each extraction runs in a child process of its own
// (this program started again), so that its peak resident memory is its own; the
// order of the ways rotates from run to run and dirty pages are flushed (`sync`)
// before each. The first extraction of each way is compared with the source.
// Prints every run, then per way the median and best time, the ratio of the
// median to `7z x`'s (goal with 4 threads: at most 0.4) and the peak memory.
//
//   unpack [--size-mib N] [--volume-mib N] [--runs N] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Actions/Install/ActionUnpack.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxPathVariables.h"
#include "BenchArgs.h"
#include "BenchSupport.h"
#include "Platform/ChildProcess.h"
#include "Platform/Paths.h"
#include "Platform/Processors.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "SampleGame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qx::platform::FromUtf8;
using qx::platform::ToUtf8;

constexpr std::uint64_t MiB = bench::kMiB;
using bench::Median;
using bench::RunProgram;
using bench::SameTree;
using bench::Wide;

// Bytes that do not compress, as the sample game's files.
void WriteRandomFile(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(MiB / 8);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t left = size; left > 0;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, MiB));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// A game's mix: a few large files, many middle ones, some small ones.
void WriteTree(const fs::path& root, std::uint64_t total) {
  const std::vector<std::pair<std::string, double>> shares = {
      {"altv_game", 0.08},        {"bin/engine.dll", 0.10},   {"bin/physics.dll", 0.06},  {"bin/audio.dll", 0.04},
      {"data/world.pak", 0.14},   {"data/units.pak", 0.08},   {"data/items.pak", 0.06},   {"maps/Green Valley.map", 0.07},
      {"maps/Red Canyon.map", 0.07}, {"content/textures.pak", 0.12}, {"content/sounds.pak", 0.08},
      {"content/music.pak", 0.05}, {"addons/pack2/extra 2.dat", 0.02}, {"readme.txt", 0.001}};
  std::uint64_t seed = 1;
  double used = 0;
  for (const auto& [name, share] : shares) {
    WriteRandomFile(root / name, static_cast<std::uint64_t>(static_cast<double>(total) * share), seed++);
    used += share;
  }
  // The rest in small files.
  const std::uint64_t rest = static_cast<std::uint64_t>(static_cast<double>(total) * (1.0 - used));
  const int small = 64;
  for (int i = 0; i < small; ++i)
    WriteRandomFile(root / ("data/small" + std::to_string(i / 16)) / ("file" + std::to_string(i) + ".bin"), rest / small, seed++);
}

std::vector<fs::path> Volumes(const fs::path& folder, const std::string& package) {
  std::vector<fs::path> volumes;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(package + ".", 0) == 0) volumes.push_back(entry.path());
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

// Child: the unpack action on the package, as the update activity drives it.
int ChildUnpack(int threads, const fs::path& work, const fs::path& patches, const std::string& package,
                const fs::path& destination) {
  auto& paths = qx::utils::PathVariables::Instance();
  paths.SetWorkingDirUnc(Wide(work).c_str());
  paths.SetPatchPath(Wide(patches).c_str());
  UpdateContext context;
  context.patchFolder = Wide(patches);
  context.unpackThreads = threads;

  auto archive = std::make_shared<qx::PatchInfo::PatchArchive>(L"bench");
  std::int32_t index = 0;
  for (const fs::path& path : Volumes(patches, package)) {
    auto volume = std::make_shared<qx::PatchInfo::ArchiveVolumeFile>();
    volume->index = index++;
    volume->name = Wide(path.filename());
    volume->size = fs::file_size(path);
    volume->patchid = L"bench";
    archive->AddVolume(volume);
  }
  ActionUnpack action(L"client", context);
  if (action.AddPackage(archive, Wide(destination), false) != 1) {
    std::fprintf(stderr, "the package cannot be opened\n");
    return 2;
  }
  bool complete = false;
  while (!action.IsFinished()) {
    action.Run();
    while (auto alert = action.PopAlert()) {
      if (dynamic_cast<const qx::unpack_complete_alert*>(alert.get())) {
        complete = true;
      } else {
        std::fprintf(stderr, "%s: %s\n", ToUtf8(alert->GetName()).c_str(), ToUtf8(alert->GetDetail()).c_str());
      }
    }
    // The activity polls once per tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child-unpack")
    return ChildUnpack(std::stoi(argv[2]), argv[3], argv[4], argv[5], argv[6]);

  std::uint64_t sizeMib = 1024;
  std::uint64_t volumeMib = 64;
  int runs = 3;
  fs::path dir;
  bench::po::options_description description("Options");
  description.add_options()
    ("size-mib", bench::po::value(&sizeMib)->value_name("N")->default_value(sizeMib), "size of the tree in MiB")
    ("volume-mib", bench::po::value(&volumeMib)->value_name("N")->default_value(volumeMib), "size of a package volume in MiB")
    ("runs", bench::po::value(&runs)->value_name("N")->default_value(runs), "extractions each way")
    ("dir", bench::po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& value) { dir = value; }),
     "work folder (default: a fresh temporary one)");
  bench::ParseCommandLine(argc, argv, description);
  const bool ownDir = dir.empty();
  if (ownDir) dir = fs::temp_directory_path() / ("qx_bench_unpack_" + std::to_string(qx::platform::GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path source = dir / "source";
  const fs::path patches = dir / "patches";
  const fs::path work = dir / "game";
  const fs::path out = dir / "out";
  const std::string package = "bench.qxpkg";

  std::printf("writing %llu MiB of files and packing them into %llu MiB volumes...\n",
              static_cast<unsigned long long>(sizeMib), static_cast<unsigned long long>(volumeMib));
  std::fflush(stdout);
  WriteTree(source, sizeMib * MiB);
  sample_game::Options options;
  options.volumeSize = volumeMib * MiB;
  try {
    sample_game::PackFolder(options, source, patches / package);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::uint64_t packed = 0;
  for (const fs::path& volume : Volumes(patches, package)) packed += fs::file_size(volume);
  std::printf("package: %zu volumes, %.1f MiB; %u processors\n", Volumes(patches, package).size(),
              static_cast<double>(packed) / MiB, qx::platform::UsableProcessorCount());

  const std::wstring self = qx::platform::GetExecutablePath();
  struct Way {
    std::string name;
    std::vector<std::wstring> args;
    std::vector<double> seconds;
    std::uint64_t peak = 0;
    bool checked = false;
  };
  std::vector<Way> ways;
  for (int threads : {1, 2, 4}) {
    ways.push_back({"ActionUnpack, " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : ""),
                    {self, L"--child-unpack", std::to_wstring(threads), Wide(work), Wide(patches), FromUtf8(package),
                     Wide(out)}, {}, 0, false});
  }
  ways.push_back({"7z x", {L"7z", L"x", L"-y", L"-bd", L"-o" + Wide(out), Wide(Volumes(patches, package).front())}, {}, 0, false});

  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < ways.size(); ++k) {
      Way& way = ways[(k + static_cast<std::size_t>(run)) % ways.size()];
      fs::remove_all(out);
      fs::remove_all(work);
      fs::create_directories(work / "UpdatesData" / "temp");
      bench::FlushDirtyPages();
      const bench::ProgramRun result = RunProgram(way.args);
      if (result.exitCode != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", way.name.c_str(), result.exitCode, result.errors.c_str());
        return 1;
      }
      if (!way.checked) {
        if (!SameTree(source, out)) {
          std::fprintf(stderr, "%s: the extracted tree differs from the source\n", way.name.c_str());
          return 1;
        }
        way.checked = true;
      }
      way.seconds.push_back(result.seconds);
      way.peak = std::max(way.peak, result.peakBytes);
      std::printf("run %d  %-24s %7.2f s  %6.1f MiB/s  peak %6.1f MiB\n", run + 1, way.name.c_str(), result.seconds,
                  static_cast<double>(sizeMib) / result.seconds, static_cast<double>(result.peakBytes) / MiB);
      std::fflush(stdout);
    }
  }

  const double reference = Median(ways.back().seconds);
  std::printf("\n%-24s %9s %9s %9s %10s\n", "way", "median s", "best s", "ratio", "peak MiB");
  for (const Way& way : ways) {
    std::printf("%-24s %9.2f %9.2f %9.2f %10.1f\n", way.name.c_str(), Median(way.seconds),
                *std::min_element(way.seconds.begin(), way.seconds.end()), Median(way.seconds) / reference,
                static_cast<double>(way.peak) / MiB);
  }
  std::printf("goal: ActionUnpack with 4 threads at most 0.40 of 7z x's median time\n");
  // A child's peak never reads below the memory of the process it is started from.
  std::printf("peak memory of a child that does nothing (the floor of the figures): %.1f MiB\n",
              static_cast<double>(RunProgram({L"true"}).peakBytes) / MiB);
  if (ownDir) fs::remove_all(dir);
  return 0;
}
