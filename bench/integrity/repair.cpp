// One repair of many damaged files over HTTP through the integrity check (its steps
// run as an update run runs them, each turn when due or woken), against
// the local update service on 127.0.0.1 that waits before answering each look at a
// file (HEAD) as a distant service does. The game holds the damaged files (missing)
// and one valid file larger than all of them, so that the repair is not given up.
// Prints per run how many files were damaged, looked at, fetched and repaired, how
// the check ended and how long it took: a repair that cannot look at every file in
// one run leaves the rest for the next.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int files = 2000;
  int size = 1024;
  int delayMs = 100;
  int runs = 1;
};

Options ParseArgs(int argc, char** argv) {
  namespace po = bench::po;
  Options options;
  po::options_description description("Options");
  description.add_options()
    ("files", po::value(&options.files)->value_name("N")->default_value(options.files), "damaged files")
    ("size", po::value(&options.size)->value_name("BYTES")->default_value(options.size), "bytes of each damaged file")
    ("delay-ms", po::value(&options.delayMs)->value_name("MS")->default_value(options.delayMs),
     "the service's wait before it answers a look at a file")
    ("runs", po::value(&options.runs)->value_name("N")->default_value(options.runs),
     "repairs, each of the same damage");
  bench::ParseCommandLine(argc, argv, description);
  return options;
}

std::string Hex8(uLong value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", value);
  return text;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Content(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7919 + (i >> 8)) & 0xff);
  return bytes;
}

// The originals and the check list of version 1.0.0.1 of "client"; the game gets the
// valid file only.
std::vector<std::string> MakeGame(const Options& options, const fs::path& game, const fs::path& repository) {
  const fs::path originals = repository / "originals" / "altv_1.0.0.1_client";
  std::vector<std::string> damaged;
  std::string list;
  const auto add = [&](const std::string& path, const std::string& bytes) {
    WriteAll(originals / path, bytes);
    const uLong sum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                              static_cast<uInt>(bytes.size()));
    list += path + "\t" + std::to_string(bytes.size()) + "\t" + Hex8(sum) + "\n";
  };
  for (int i = 0; i < options.files; ++i) {
    const std::string path = "data" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".bin";
    add(path, Content(static_cast<std::size_t>(options.size), static_cast<unsigned>(i)));
    damaged.push_back(path);
  }
  const std::string ballast = Content(static_cast<std::size_t>(options.files) * options.size + 1, 99999);
  add("ballast.bin", ballast);
  WriteAll(game / "ballast.bin", ballast);
  WriteAll(repository / "originals" / "altv_1.0.0.1_client.filelist.txt", list);
  return damaged;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  qx::test::TempDir temp;
  const fs::path game = temp.Path() / "game";
  const fs::path repository = temp.Path() / "repository";
  fs::create_directories(game);
  std::cout << "making " << options.files << " files of " << options.size << " bytes" << std::endl;
  const std::vector<std::string> damaged = MakeGame(options, game, repository);
  qx::test::UpdateServiceProcess service(
      repository, {"--fault-method", "HEAD", "--delay", std::to_string(options.delayMs)});
  bench::SetUpLauncher(game, temp.Path(), service.Url("/patch_info"));
  qx::utils::LauncherInfoSingle::GetLocked()->SetLauncherTransport(TRANSPORT_HTTP);

  std::size_t looksBefore = 0;
  std::size_t fetchesBefore = 0;
  for (int run = 1; run <= options.runs; ++run) {
    for (const std::string& path : damaged) fs::remove(game / path);
    bench::NoStatistics statistics;
    qx::test::QuietSeams seams;
    const auto start = Clock::now();
    const UpdateContext context = UpdateContext::FromPreferences(
        qx::utils::LauncherInfoSingle::Ref(), qx::utils::PathVariables::Instance(), PNXDIFF_MODULE_DIR);
    qx::test::RepairRun check(context, L"client", statistics, seams);
    const bool ended = check.RunUntil({}, std::chrono::hours(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::size_t looks = 0;
    std::size_t fetches = 0;
    for (const auto& request : service.ReadRequests()) {
      looks += request.method == "HEAD";
      fetches += request.method == "GET" && request.target.find("/originals/altv_1.0.0.1_client/") == 0;
    }
    std::size_t repaired = 0;
    for (const std::string& path : damaged) repaired += fs::exists(game / path);
    std::printf("run %d  damaged %zu  looked at %zu  fetched %zu  repaired %zu  check %s  %.1f s  (delay %d ms)\n",
                run, damaged.size(), looks - looksBefore, fetches - fetchesBefore, repaired,
                !ended ? "unfinished" : check.IsFailed() ? "failed" : "complete", seconds,
                options.delayMs);
    looksBefore = looks;
    fetchesBefore = fetches;
  }
  return 0;
}
