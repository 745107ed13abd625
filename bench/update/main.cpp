// A whole update end to end: the launcher, without a display, takes a sample game
// from its first version to its second, from the local update service on 127.0.0.1 —
// over HTTP and by BitTorrent from the service's web seeds. In the same run the
// standalone programs do the same work: `curl` asks the launcher's update queries
// again and downloads exactly the volumes the answers name, `7z x` unpacks the
// packages and the diff engines' own programs (zstd, rdiff, xdelta3; `cp` for a full
// copy) rebuild the changed files. The sides run in turn, their order rotating from
// run to run. Prints each side's stages and work (volumes and bytes fetched, files
// and bytes unpacked, difference files applied), and, when both did the same work,
// the ratio of the launcher's time to the programs' sum and the BitTorrent run's time
// against the HTTP run's.
//
// With --other-launcher, another build of the launcher (before a change, say) takes
// its turns as two more sides, HTTP and BitTorrent, in the same rotation.
//
// With --server-rate or --server-delay, the whole rotation runs a second time behind a
// service that sends each answer at most that many bytes per second, as a distant
// server does to each connection, and waits that long before each answer, and the
// figures of both networks are printed. Every side's run says how many connections
// it held to the service at once.
//
//   update [--scenario small|large] [--size-mib N] [--volume-mib N (64)]
//          [--changed-files N] [--runs N (3)] [--dir FOLDER] [--other-launcher PROGRAM]
//          [--server-rate BYTES] [--server-delay MS]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "BenchSupport.h"
#include "LauncherRun.h"
#include "Platform/Processors.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "ProgramsRun.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_update;
using bench::kMiB;
using bench::Median;

constexpr const char* kFirst = "1.0.0.1";
constexpr const char* kSecond = "1.0.0.2";

struct Options {
  std::string scenario = "small";
  std::uint64_t sizeMiB = 1024;
  std::uint64_t volumeMiB = 64;
  int changedFiles = -1;  // -1: the scenario's
  int runs = 3;
  fs::path dir;
  fs::path otherLauncher;  // empty: none
  std::uint64_t serverRate = 0;  // bytes per second of each connection; 0: no limit
  std::uint64_t serverDelayMs = 0;  // before each answer; with no rate either, loopback only

  bool Distant() const { return serverRate > 0 || serverDelayMs > 0; }
};

Options ParseArgs(int argc, char** argv) {
  namespace po = bench::po;
  Options options;
  po::options_description description("Options");
  description.add_options()
    ("scenario", po::value(&options.scenario)->value_name("small|large")->default_value(options.scenario),
     "small: the sample game's own files; large: 256 more changed files, as large as the rest together")
    ("size-mib", po::value(&options.sizeMiB)->value_name("N")->default_value(options.sizeMiB),
     "size of the game's own files in MiB")
    ("volume-mib", po::value(&options.volumeMiB)->value_name("N")->default_value(options.volumeMiB), "size of a package volume in MiB")
    ("changed-files", po::value(&options.changedFiles)->value_name("N"), "how many more changed files (default: 0 when small, 256 when large)")
    ("runs", po::value(&options.runs)->value_name("N")->default_value(options.runs), "runs of each side")
    ("dir", po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& dir) { options.dir = dir; }),
     "work folder (default: a fresh temporary one)")
    ("other-launcher", po::value<std::string>()->value_name("PROGRAM")->notifier([&](const std::string& path) {
       options.otherLauncher = fs::absolute(path);
     }), "another altv_launcher program that runs both transports in the same rotation")
    ("server-rate", po::value(&options.serverRate)->value_name("BYTES"),
     "also run every side behind a service that sends each connection at most BYTES per second "
     "(the service's --rate)")
    ("server-delay", po::value(&options.serverDelayMs)->value_name("MS"),
     "also run every side behind a service that waits MS milliseconds before each answer "
     "(the service's --delay; with --server-rate, the same service)");
  bench::ParseCommandLine(argc, argv, description);
  if (options.scenario != "small" && options.scenario != "large") {
    std::fprintf(stderr, "--scenario is small or large\n");
    std::exit(2);
  }
  if (!options.otherLauncher.empty() && !fs::is_regular_file(options.otherLauncher)) {
    std::fprintf(stderr, "--other-launcher: no such program: %s\n", options.otherLauncher.c_str());
    std::exit(2);
  }
  if (options.changedFiles < 0) options.changedFiles = options.scenario == "large" ? 256 : 0;
  if (options.runs < 1) options.runs = 1;
  return options;
}

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / kMiB; }

void PrintLauncher(const char* name, const LauncherRun& run) {
  double stages = 0;
  for (double s : run.stageSeconds) stages += s;
  std::printf("%s: %.2f s to \"Update complete\" (download %.2f s, unpack %.2f s, install %.2f s, the rest %.2f s), "
              "then %.2f s of idle countdown to its end; peak memory %.1f MiB; load %s\n  processor time (user + "
              "system): download %.2f s, unpack %.2f s, install %.2f s\n  work: %s; "
              "%lld connections to the service at once\n",
              name, run.updateSeconds, run.stageSeconds[kDownload], run.stageSeconds[kUnpack],
              run.stageSeconds[kInstall], run.updateSeconds - stages, run.program.seconds - run.updateSeconds,
              MiB(run.program.peakBytes), bench::LoadAverage().c_str(), run.stageProcessorSeconds[kDownload],
              run.stageProcessorSeconds[kUnpack], run.stageProcessorSeconds[kInstall], run.work.Describe().c_str(),
              static_cast<long long>(run.connections));
  std::fflush(stdout);
}

void PrintPrograms(const ProgramsRun& run) {
  std::printf("programs            : %.2f s in sum (curl queries %.2f s, curl %.2f s, 7z x %.2f s, %zu diff programs, "
              "the Adler-32 of the %zu files they rebuilt and %zu files moved over the game copy's (%.2f s) %.2f s), "
              "largest peak memory %.1f MiB; load %s\n"
              "  work: %s; %lld connections to the service at once\n",
              run.Total(), run.querySeconds, run.stageSeconds[kDownload], run.stageSeconds[kUnpack], run.work.diffs,
              run.summedFiles, run.movedFiles, run.moveSeconds, run.stageSeconds[kInstall], MiB(run.peakBytes),
              bench::LoadAverage().c_str(),
              run.work.Describe().c_str(), static_cast<long long>(run.connections));
  std::fflush(stdout);
}

// The sample game and its repository, made for the service.
bool MakeSample(const Options& options, const fs::path& sample, const qx::test::UpdateServiceProcess& service) {
  std::printf("making a sample game of %llu MiB and %d more changed files (volumes of %llu MiB) in %s...\n",
              static_cast<unsigned long long>(options.sizeMiB), options.changedFiles,
              static_cast<unsigned long long>(options.volumeMiB), sample.parent_path().string().c_str());
  std::fflush(stdout);
  const bench::ProgramRun made = bench::RunProgram(
      {qx::platform::FromUtf8(QX_MAKE_SAMPLE_GAME_PATH), L"--output", bench::Wide(sample), L"--service-url",
       qx::platform::FromUtf8(service.Url("")), L"--versions", L"2", L"--size", std::to_wstring(options.sizeMiB * kMiB),
       L"--volume-size", std::to_wstring(options.volumeMiB * kMiB), L"--changed-files",
       std::to_wstring(options.changedFiles)});
  if (made.exitCode != 0) {
    std::fprintf(stderr, "make_sample_game failed: %s\n", made.errors.c_str());
    return false;
  }
  std::size_t volumes = 0;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(sample / "repository" / "patches")) {
    if (entry.path().extension() == ".torrent") continue;
    ++volumes;
    bytes += entry.file_size();
  }
  std::printf("made in %.0f s: the repository holds %zu volumes, %.1f MiB (the whole versions for parts at "
              "\"unknown\" included); %u processors\n\n",
              made.seconds, volumes, MiB(bytes), qx::platform::UsableProcessorCount());
  std::fflush(stdout);
  return true;
}

struct Runs {
  std::string network;  // how the service sends: "loopback" or its rate
  std::vector<LauncherRun> http;
  std::vector<LauncherRun> torrent;
  std::vector<LauncherRun> otherHttp;  // --other-launcher's
  std::vector<LauncherRun> otherTorrent;
  std::vector<ProgramsRun> programs;
  std::vector<std::string> queries;  // the first HTTP run's
  std::string failure;
};

// Sides: 0 the launcher over HTTP, 1 the programs, 2 the launcher by BitTorrent,
// 3 and 4 the other launcher over HTTP and by BitTorrent.
void RunSide(int side, const Options& options, const fs::path& dir, const qx::test::UpdateServiceProcess& service,
             Runs& runs) {
  const fs::path sample = dir / "sample";
  if (side == 1) {
    runs.programs.push_back(RunPrograms(runs.queries, service, sample / "expected" / kFirst, sample / "expected" / kSecond,
                                        dir / "programs"));
    PrintPrograms(runs.programs.back());
    if (!runs.programs.back().failure.empty() && runs.failure.empty()) runs.failure = runs.programs.back().failure;
    return;
  }
  const bool http = side == 0 || side == 3;
  const bool other = side >= 3;
  auto& list = other ? (http ? runs.otherHttp : runs.otherTorrent) : (http ? runs.http : runs.torrent);
  list.push_back(RunLauncher(other ? options.otherLauncher : fs::path(QX_LAUNCHER_PATH), sample, dir / "game",
                             http ? Transport::kHttp : Transport::kBitTorrent, service));
  const LauncherRun& run = list.back();
  PrintLauncher(other ? (http ? "other, HTTP         " : "other, BitTorrent   ")
                      : (http ? "launcher, HTTP      " : "launcher, BitTorrent"),
                run);
  if (http && runs.queries.empty()) runs.queries = UpdateQueries(run.requests);
  const bool good =
      run.program.exitCode == 0 && run.complete && bench::SameTree(sample / "expected" / kSecond, dir / "game", true);
  if (!good && runs.failure.empty())
    runs.failure = std::string("the ") + (http ? "HTTP" : "BitTorrent") + " run did not end with the second version (exit " +
                   std::to_string(run.program.exitCode) + ")";
}

// Why the runs did not all do the same work; empty when they did.
std::string UnequalWork(const Runs& runs, bool torrent) {
  const UpdateWork& reference = runs.http.front().work;
  for (const LauncherRun& run : runs.http)
    if (std::string why = run.work.DifferenceFrom(reference); !why.empty()) return "HTTP runs: " + why;
  for (const auto* others : {&runs.otherHttp, &runs.otherTorrent})
    for (const LauncherRun& run : *others)
      if (std::string why = run.work.DifferenceFrom(reference); !why.empty()) return "other launcher: " + why;
  if (torrent) {
    for (const LauncherRun& run : runs.torrent)
      if (std::string why = run.work.DifferenceFrom(reference); !why.empty()) return "BitTorrent against HTTP: " + why;
    return {};
  }
  for (const ProgramsRun& run : runs.programs)
    if (std::string why = reference.DifferenceFrom(run.work); !why.empty()) return "launcher against programs: " + why;
  return {};
}

double MedianOf(const std::vector<LauncherRun>& runs, int stage) {
  std::vector<double> values;
  for (const LauncherRun& run : runs) values.push_back(stage < 0 ? run.updateSeconds : run.stageSeconds[stage]);
  return Median(values);
}

double MedianProcessorOf(const std::vector<LauncherRun>& runs, int stage) {
  std::vector<double> values;
  for (const LauncherRun& run : runs) values.push_back(run.stageProcessorSeconds[stage]);
  return Median(values);
}

// The bytes the runs' requests asked for against the volumes' bytes, in per cent more
// (a range asked for twice, or cut off when the volume was complete, counts each time):
// the median and the largest of the runs.
std::pair<double, double> AskedForMore(const std::vector<LauncherRun>& runs) {
  std::vector<double> more;
  for (const LauncherRun& run : runs) {
    const double volumes = static_cast<double>(run.work.VolumeBytes());
    if (volumes > 0) more.push_back((static_cast<double>(run.work.fetchedBytes) / volumes - 1) * 100);
  }
  if (more.empty()) return {0, 0};
  return {Median(more), *std::max_element(more.begin(), more.end())};
}

// The most connections at once of each run: "median, largest".
template <typename Run>
std::string ConnectionsOf(const std::vector<Run>& runs) {
  std::vector<double> counts;
  for (const Run& run : runs) counts.push_back(static_cast<double>(run.connections));
  if (counts.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.0f, %.0f", Median(counts), *std::max_element(counts.begin(), counts.end()));
  return text;
}

void PrintSummary(const Runs& runs, bool limited) {
  std::vector<double> programs[kStageCount + 2];
  for (const ProgramsRun& run : runs.programs) {
    for (int stage = 0; stage < kStageCount; ++stage) programs[stage].push_back(run.stageSeconds[stage]);
    programs[kStageCount].push_back(run.querySeconds);
    programs[kStageCount + 1].push_back(run.Total());
  }
  std::printf("\n%s: medians of %zu runs\n%-10s %12s %12s %8s\n", runs.network.c_str(), runs.http.size(), "stage",
              "launcher s", "programs s", "ratio");
  for (int stage = 0; stage < kStageCount; ++stage) {
    const double launcher = MedianOf(runs.http, stage);
    const double tools = Median(programs[stage]);
    std::printf("%-10s %12.2f %12.2f %8.2f\n", kStageNames[stage], launcher, tools, launcher / tools);
  }
  std::printf("%-10s %12s %12.2f\n", "queries", "-", Median(programs[kStageCount]));
  std::printf("(the programs' install includes adler32_files reading back every file they rebuilt for its Adler-32, "
              "as the launcher checks each against the sum its difference file names)\n");
  const std::string unequal = UnequalWork(runs, false);
  const double http = MedianOf(runs.http, -1);
  if (unequal.empty())
    std::printf("%-10s %12.2f %12.2f %8.2f%s\n", "end to end", http, Median(programs[kStageCount + 1]),
                http / Median(programs[kStageCount + 1]), limited ? "" : "   (goal: at most 1.0)");
  else
    std::printf("%-10s %12.2f %12.2f   no ratio: the sides did different work (%s)\n", "end to end", http,
                Median(programs[kStageCount + 1]), unequal.c_str());
  const std::string unequalTorrent = UnequalWork(runs, true);
  if (unequalTorrent.empty()) {
    std::printf("BitTorrent from the web seeds / HTTP, end to end: %.2f s / %.2f s = %.2f%s\n",
                MedianOf(runs.torrent, -1), http, MedianOf(runs.torrent, -1) / http,
                limited ? "" : "   (goal: at most 1.2)");
    std::printf("BitTorrent from the web seeds / HTTP, download: %.2f s / %.2f s = %.2f%s\n",
                MedianOf(runs.torrent, kDownload), MedianOf(runs.http, kDownload),
                MedianOf(runs.torrent, kDownload) / MedianOf(runs.http, kDownload),
                limited ? "   (goal: at most 0.5)" : "");
  } else {
    std::printf("BitTorrent from the web seeds: %.2f s, no ratio: %s\n", MedianOf(runs.torrent, -1), unequalTorrent.c_str());
  }
  const auto [httpMore, httpMost] = AskedForMore(runs.http);
  const auto [torrentMore, torrentMost] = AskedForMore(runs.torrent);
  std::printf("bytes asked for beyond the volumes' (median, largest): HTTP %+.1f %%, %+.1f %%; BitTorrent %+.1f %%, "
              "%+.1f %%%s\n",
              httpMore, httpMost, torrentMore, torrentMost, limited ? "   (goal: BitTorrent at most +10 %)" : "");
  std::printf("connections to the service at once (median, largest): HTTP %s; programs %s; BitTorrent %s%s\n",
              ConnectionsOf(runs.http).c_str(), ConnectionsOf(runs.programs).c_str(), ConnectionsOf(runs.torrent).c_str(),
              limited ? "   (goal: BitTorrent at most 16)" : "");
  std::printf("launcher's processor time in the download (user + system, median): HTTP %.2f s, BitTorrent %.2f s\n",
              MedianProcessorOf(runs.http, kDownload), MedianProcessorOf(runs.torrent, kDownload));
  if (runs.otherHttp.empty() || runs.otherTorrent.empty() || !unequalTorrent.empty()) return;
  const double otherHttp = MedianOf(runs.otherHttp, -1);
  const double otherTorrent = MedianOf(runs.otherTorrent, -1);
  const auto [otherMore, otherMost] = AskedForMore(runs.otherTorrent);
  std::printf("other launcher, end to end: HTTP %.2f s (download %.2f s), BitTorrent %.2f s (download %.2f s), "
              "BitTorrent / HTTP %.2f; BitTorrent asked for %+.1f %% (largest %+.1f %%); connections at once "
              "(median, largest): HTTP %s, BitTorrent %s\n",
              otherHttp, MedianOf(runs.otherHttp, kDownload), otherTorrent, MedianOf(runs.otherTorrent, kDownload),
              otherTorrent / otherHttp, otherMore, otherMost, ConnectionsOf(runs.otherHttp).c_str(),
              ConnectionsOf(runs.otherTorrent).c_str());
  std::printf("other launcher's processor time in the download (user + system, median): HTTP %.2f s, BitTorrent "
              "%.2f s\n",
              MedianProcessorOf(runs.otherHttp, kDownload), MedianProcessorOf(runs.otherTorrent, kDownload));
  std::printf("this launcher, end to end: HTTP %.2f s (download %.2f s), BitTorrent %.2f s (download %.2f s)\n", http,
              MedianOf(runs.http, kDownload), MedianOf(runs.torrent, -1), MedianOf(runs.torrent, kDownload));
}

fs::path PrepareDir(const Options& options, bool& own) {
  fs::path dir = options.dir;
  own = dir.empty();
  if (own) dir = fs::temp_directory_path() / ("qx_bench_update_" + std::to_string(qx::platform::GetCurrentProcessId()));
  fs::create_directories(dir / "sample" / "repository");
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "runtime");
  ::chmod((dir / "runtime").c_str(), 0700);
  // The launcher's own folders, no display; the local service serves as web seed.
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  ::setenv("DISPLAY", "", 1);
  ::setenv("WAYLAND_DISPLAY", "", 1);
  ::setenv("QX_LOCAL_WEB_SEEDS", "1", 1);
  return dir;
}

// The sides in turn (RunSide), rotating, against one service. The first run of the
// first network starts with HTTP: its queries are the ones the programs ask.
void RunRounds(const Options& options, const fs::path& dir, const qx::test::UpdateServiceProcess& service, Runs& runs) {
  std::printf("%s\n", runs.network.c_str());
  const int sides = options.otherLauncher.empty() ? 3 : 5;
  for (int round = 0; round < options.runs && runs.failure.empty(); ++round) {
    std::printf("run %d (load %s)\n", round + 1, bench::LoadAverage().c_str());
    for (int i = 0; i < sides && runs.failure.empty(); ++i) RunSide((round + i) % sides, options, dir, service, runs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  bool ownDir = false;
  const fs::path dir = PrepareDir(options, ownDir);
  int status = 0;
  {
    auto service = std::make_unique<qx::test::UpdateServiceProcess>(dir / "sample" / "repository");
    if (!MakeSample(options, dir / "sample", *service)) return 1;
    std::vector<Runs> networks(1);
    networks[0].network = "loopback, no rate limit";
    RunRounds(options, dir, *service, networks[0]);
    if (options.Distant() && networks[0].failure.empty()) {
      // The answers and torrents name the service's address: the distant service
      // takes the same port.
      const std::string port = std::to_string(service->Port());
      service.reset();
      std::vector<std::string> distant = {"--port", port};
      std::string network;
      if (options.serverRate > 0) {
        distant.insert(distant.end(), {"--rate", std::to_string(options.serverRate)});
        network = "each connection at most " + std::to_string(options.serverRate) + " bytes/s";
      }
      if (options.serverDelayMs > 0) {
        distant.insert(distant.end(), {"--delay", std::to_string(options.serverDelayMs)});
        network += (network.empty() ? "" : ", ") + std::to_string(options.serverDelayMs) + " ms before each answer";
      }
      service = std::make_unique<qx::test::UpdateServiceProcess>(dir / "sample" / "repository", distant);
      networks.emplace_back();
      networks[1].network = network;
      networks[1].queries = networks[0].queries;
      std::printf("\n");
      RunRounds(options, dir, *service, networks[1]);
    }
    for (std::size_t i = 0; i < networks.size(); ++i) {
      if (networks[i].failure.empty()) {
        PrintSummary(networks[i], i > 0);
      } else {
        std::fprintf(stderr, "%s: %s\n", networks[i].network.c_str(), networks[i].failure.c_str());
        status = 1;
      }
    }
  }
  if (ownDir) fs::remove_all(dir);
  return status;
}
