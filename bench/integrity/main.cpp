// Compares a large game (2 GiB in 10,000 files by default) with its check list
// through the integrity check, its steps run as an update run runs them (each turn
// when due or woken), against the local update service on 127.0.0.1, and
// in the same run computes the Adler-32 of the same files with a minimal program
// and reads them with `cat > /dev/null`. Every file is read once before the first
// run, so all three read from the page cache. Prints each run, the median and best
// throughput of each, and the action's ratio to the other two (goal: at least 0.9
// of the minimal program).
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <boost/process.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "Config/qxLauncherInfoSingle.h"
#include "LauncherSetup.h"
#include "Base/qxPathVariables.h"
#include "Support/RepairRun.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace bp = boost::process;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  std::int64_t sizeMiB = 2048;
  int files = 10000;
  int runs = 3;
  bool cat = true;
  fs::path folder;
};

Options ParseArgs(int argc, char** argv) {
  namespace po = bench::po;
  Options options;
  po::options_description description("Options");
  description.add_options()
    ("size-mib", po::value(&options.sizeMiB)->value_name("N")->default_value(options.sizeMiB), "size of the game in MiB")
    ("files", po::value(&options.files)->value_name("N")->default_value(options.files), "number of files")
    ("runs", po::value(&options.runs)->value_name("N")->default_value(options.runs), "checks each way")
    ("no-cat", po::bool_switch()->notifier([&](bool noCat) { options.cat = !noCat; }), "leave out the cat run")
    ("dir", po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& dir) { options.folder = dir; }),
     "work folder (default: a fresh temporary one)");
  bench::ParseCommandLine(argc, argv, description);
  return options;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Game {
  std::vector<std::string> paths;  // relative to the game folder
  std::uint64_t bytes = 0;
};

// Files of varied sizes in 100 folders, their check list in the repository's originals
// for the version "1.0.0.1" of the part "client", and the list of absolute paths the
// other two readers take.
Game MakeGame(const Options& options, const fs::path& game, const fs::path& repository) {
  Game result;
  const std::uint64_t total = static_cast<std::uint64_t>(options.sizeMiB) << 20;
  const std::uint64_t mean = total / static_cast<std::uint64_t>(options.files);
  std::mt19937_64 random(7);
  std::vector<char> block(8u << 20);
  for (std::size_t i = 0; i < block.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(block.data() + i, &value, 8);
  }
  std::string list;
  for (int i = 0; i < options.files; ++i) {
    // Between half and one and a half of the mean, the same total on average.
    const std::uint64_t size = mean / 2 + (mean * static_cast<std::uint64_t>(i % 101)) / 100;
    const std::string path = "data" + std::to_string(i % 100) + "/file " + std::to_string(i) + ".pak";
    fs::create_directories((game / path).parent_path());
    std::ofstream out(game / path, std::ios::binary);
    uLong sum = adler32(0L, Z_NULL, 0);
    std::uint64_t left = size;
    std::size_t at = (static_cast<std::size_t>(i) * 4099) % (block.size() / 2);
    while (left > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() - at));
      out.write(block.data() + at, static_cast<std::streamsize>(piece));
      sum = adler32_z(sum, reinterpret_cast<const Bytef*>(block.data() + at), piece);
      left -= piece;
      at = 0;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", sum);
    list += path + "\t" + std::to_string(size) + "\t" + hex + "\r\n";
    result.paths.push_back(path);
    result.bytes += size;
  }
  fs::create_directories(repository / "originals");
  std::ofstream(repository / "originals" / "altv_1.0.0.1_client.filelist.txt", std::ios::binary) << list;
  return result;
}

// Seconds of one whole check; negative when it failed or found a damaged file.
double RunCheck() {
  bench::NoStatistics statistics;
  qx::test::QuietSeams seams;
  const auto start = Clock::now();
  const UpdateContext context = UpdateContext::FromPreferences(
      qx::utils::LauncherInfoSingle::Ref(), qx::utils::PathVariables::Instance(), PNXDIFF_MODULE_DIR);
  qx::test::RepairRun check(context, L"client", statistics, seams);
  const bool ended = check.RunUntil({}, std::chrono::minutes(30));
  const double took = Seconds(Clock::now() - start);
  if (!ended || check.IsFailed()) return -1;
  return took;
}

double RunProgram(const std::string& command) {
  const auto start = Clock::now();
  const int rc = bp::system("/bin/sh", "-c", command, bp::std_out > bp::null);
  const double took = Seconds(Clock::now() - start);
  return rc == 0 ? took : -1;
}

struct Series {
  const char* name;
  std::vector<double> seconds;

  double Median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
  double Best() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  qx::test::TempDir temp;
  const fs::path work = options.folder.empty() ? temp.Path() : options.folder;
  const fs::path game = work / "game";
  const fs::path repository = work / "repository";
  fs::remove_all(game);
  fs::remove_all(repository);
  fs::create_directories(repository);

  std::cout << "making " << options.files << " files, " << options.sizeMiB << " MiB, in " << game << std::endl;
  const Game made = MakeGame(options, game, repository);
  const fs::path listFile = work / "files.txt";
  {
    std::ofstream out(listFile);
    for (const std::string& path : made.paths) out << (game / path).string() << "\n";
  }
  qx::test::UpdateServiceProcess service(repository);
  bench::SetUpLauncher(game, work, service.Url("/patch_info"));

  const std::string minimal = std::string(QX_ADLER32_FILES_PATH) + " < '" + listFile.string() + "'";
  const std::string cat = "tr '\\n' '\\0' < '" + listFile.string() + "' | xargs -0 cat > /dev/null";
  // Into the page cache.
  if (RunProgram(minimal) < 0) {
    std::cerr << "the minimal program failed\n";
    return 1;
  }

  Series check{"integrity check", {}};
  Series adler{"minimal adler32", {}};
  Series reading{"cat > /dev/null", {}};
  const double mib = static_cast<double>(made.bytes) / kMiB;
  for (int run = 0; run < options.runs; ++run) {
    // The order turns from run to run.
    for (int k = 0; k < 3; ++k) {
      const int which = (run + k) % 3;
      if (which == 2 && !options.cat) continue;
      double took = -1;
      Series* series = nullptr;
      if (which == 0) {
        took = RunCheck();
        series = &check;
      } else if (which == 1) {
        took = RunProgram(minimal);
        series = &adler;
      } else {
        took = RunProgram(cat);
        series = &reading;
      }
      if (took < 0) {
        std::cerr << series->name << " failed\n";
        return 1;
      }
      series->seconds.push_back(took);
      std::printf("run %d  %-17s %8.3f s  %9.1f MiB/s\n", run + 1, series->name, took, mib / took);
    }
  }
  std::printf("\n%.0f MiB in %zu files\n", mib, made.paths.size());
  for (const Series* series : {&check, &adler, &reading}) {
    if (series->seconds.empty()) continue;
    std::printf("%-17s median %9.1f MiB/s  best %9.1f MiB/s\n", series->name, mib / series->Median(),
                mib / series->Best());
  }
  std::printf("integrity / minimal adler32: %.3f (median)  %.3f (best)   goal: at least 0.9\n",
              adler.Median() / check.Median(), adler.Best() / check.Best());
  if (options.cat) {
    std::printf("integrity / cat:             %.3f (median)  %.3f (best)\n", reading.Median() / check.Median(),
                reading.Best() / check.Best());
  }
  if (!options.folder.empty()) {
    fs::remove_all(game);
    fs::remove_all(repository);
  }
  return 0;
}
