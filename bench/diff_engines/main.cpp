// Decode speed of the diff library against the programs that do the same job.
//
// Makes an old file of random bytes and a new one with small edits scattered
// over it, makes a diff with each engine, then applies each diff in turn
// through libpnxdiff.so (in a child process of this program, loaded the way the
// launcher loads it) and with the matching program: `rdiff patch`,
// `xdelta3 -d`, `zstd -d --patch-from`. Prints the median wall times, their
// ratio, the diff sizes and the peak memory of both sides.
//
//   diff_engines [--size-mib N] [--rounds N] [--dir FOLDER]
//
// Every step runs in a child process of a small parent: a child's peak memory
// starts from its parent's (the address space it is spawned from), so the
// parent never holds the files itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "BenchSupport.h"
#include "Diff/Library/WrapperFactory.h"
#include "Diff/PnxdiffModule.h"
#include "Platform/ChildProcess.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qx::platform::FromUtf8;
using qx::platform::ToUtf8;

constexpr std::size_t MiB = bench::kMiB;
using bench::Median;
using bench::RunProgram;
using bench::Wide;

void WriteFile(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Random old bytes; the new file overwrites 2000 short runs at random places
// and inserts 20 short runs, as a rebuilt game file looks.
void MakeFilePair(std::size_t size, const fs::path& oldPath, const fs::path& newPath) {
  std::mt19937_64 random(20240601);
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  WriteFile(oldPath, bytes);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t at = random() % (size - 64);
    const std::size_t length = 1 + random() % 64;
    for (std::size_t k = 0; k < length; ++k) bytes[at + k] = static_cast<char>(random());
  }
  for (int i = 0; i < 20; ++i) {
    const std::size_t at = random() % size;
    const std::string inserted = "inserted-" + std::to_string(random());
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
  }
  WriteFile(newPath, bytes);
}

// Child: one diff made by an engine of the library.
int LibraryMake(const std::wstring& engineFolder, const std::wstring& method, const std::wstring& source,
                const std::wstring& target, const std::wstring& base) {
  auto engine = pnxdiff::CreateWrapperByMethod(method, engineFolder);
  if (!engine || !engine->isLoaded()) return 2;
  const int result = engine->makeWithMethod(source, target, base);
  if (result != 0) std::fprintf(stderr, "make result %d\n", result);
  return result == 0 ? 0 : 1;
}

// Child: one decode through the library, as the launcher does it.
int LibraryDecode(const std::wstring& engineFolder, const std::wstring& source, const std::wstring& target,
                  const std::wstring& diff) {
  pnxdiff::PnxdiffModule module;
  if (!module.Load(engineFolder)) {
    std::fprintf(stderr, "%s\n", ToUtf8(module.ErrorText()).c_str());
    return 2;
  }
  pnxdiff::pnxdiffInterface* object = module.getPnxdiff();
  object->setEngineFolder(engineFolder.c_str());
  const int result = object->decodeDefault(source.c_str(), target.c_str(), diff.c_str());
  module.releasePnxDiff(object);
  if (result != 0) std::fprintf(stderr, "decode result %d\n", result);
  return result == 0 ? 0 : 1;
}

struct Engine {
  const wchar_t* method;
  // The program's argument vector for source, diff and output.
  std::vector<std::wstring> (*program)(const std::wstring&, const std::wstring&, const std::wstring&);
};

std::vector<std::wstring> RdiffPatch(const std::wstring& s, const std::wstring& d, const std::wstring& o) {
  return {L"rdiff", L"patch", s, d, o};
}
std::vector<std::wstring> Xdelta64(const std::wstring& s, const std::wstring& d, const std::wstring& o) {
  return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B67108864", L"-d", L"-s", s, d, o};
}
std::vector<std::wstring> Xdelta512(const std::wstring& s, const std::wstring& d, const std::wstring& o) {
  return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B536870912", L"-d", L"-s", s, d, o};
}
std::vector<std::wstring> ZstdPatchFrom(const std::wstring& s, const std::wstring& d, const std::wstring& o) {
  return {L"zstd", L"-q", L"-f", L"-d", L"--memory=2048MB", L"--patch-from=" + s, d, L"-o", o};
}

int Benchmark(std::size_t sizeMiB, int rounds, fs::path dir) {
  const bool ownDir = dir.empty();
  if (ownDir) dir = fs::temp_directory_path() / ("diff_engines_" + std::to_string(qx::platform::GetCurrentProcessId()));
  fs::create_directories(dir);
  const std::wstring engineFolder = FromUtf8(PNXDIFF_MODULE_DIR);
  const fs::path oldPath = dir / "old.bin";
  const fs::path newPath = dir / "new.bin";
  const fs::path outPath = dir / "out.bin";
  std::printf("diff_engines: %zu MiB old/new pair in %s, %d rounds\n", sizeMiB, dir.string().c_str(), rounds);
  const std::wstring self = qx::platform::GetExecutablePath();
  const bench::ProgramRun pair = RunProgram({self, L"--make-pair", std::to_wstring(sizeMiB), Wide(oldPath), Wide(newPath)});
  if (pair.exitCode != 0) {
    std::printf("cannot make the files: %s\n", pair.errors.c_str());
    return 1;
  }

  const Engine engines[] = {
      {L"rdiff", &RdiffPatch}, {L"xdiff", &Xdelta64}, {L"xdiff512", &Xdelta512}, {L"bdiff", &ZstdPatchFrom}};
  std::printf("%-9s %12s %8s %10s %10s %7s %10s %10s\n", "method", "diff bytes", "make s", "library s",
              "program s", "ratio", "lib MiB", "prog MiB");
  int failures = 0;
  for (const Engine& engine : engines) {
    const std::wstring base = Wide(dir / "patch");
    const std::wstring diff = base + L"." + engine.method;
    const bench::ProgramRun make = RunProgram({self, L"--library-make", engineFolder, engine.method, Wide(oldPath), Wide(newPath), base});
    const double makeSeconds = make.seconds;
    fs::remove(ToUtf8(diff) + ".sig");
    if (make.exitCode != 0) {
      std::printf("%-9s make failed: %s\n", ToUtf8(engine.method).c_str(), make.errors.c_str());
      ++failures;
      continue;
    }

    // One decode, checked against the new file the first time: its wall time, or a negative one on failure.
    const auto decode = [&](bool throughLibrary, bool check, std::uint64_t& peak) {
      // Each run starts with no dirty pages of the one before it waiting to be written.
      fs::remove(outPath);
      bench::FlushDirtyPages();
      const bench::ProgramRun run = throughLibrary
                          ? RunProgram({self, L"--library-decode", engineFolder, Wide(oldPath), Wide(outPath), diff})
                          : RunProgram(engine.program(Wide(oldPath), diff, Wide(outPath)));
      if (run.exitCode != 0 || (check && !bench::SameFile(outPath, newPath))) {
        std::printf("%-9s %s decode failed: %s\n", ToUtf8(engine.method).c_str(),
                    throughLibrary ? "library" : "program", run.errors.c_str());
        return -1.0;
      }
      peak = std::max(peak, run.peakBytes);
      return run.seconds;
    };
    std::vector<double> library;
    std::vector<double> program;
    std::uint64_t libraryPeak = 0;
    std::uint64_t programPeak = 0;
    for (int round = 0; round < rounds; ++round) {
      // Alternating which side goes first cancels what the first run leaves to the second.
      const bool libraryFirst = round % 2 == 0;
      const double first = decode(libraryFirst, round < 2, libraryFirst ? libraryPeak : programPeak);
      const double second = decode(!libraryFirst, round < 2, libraryFirst ? programPeak : libraryPeak);
      if (first < 0 || second < 0) {
        ++failures;
        library.clear();
        break;
      }
      library.push_back(libraryFirst ? first : second);
      program.push_back(libraryFirst ? second : first);
    }
    if (library.empty()) continue;
    const double l = Median(library);
    const double p = Median(program);
    std::printf("%-9s %12ju %8.2f %10.3f %10.3f %7.3f %10.1f %10.1f\n", ToUtf8(engine.method).c_str(),
                static_cast<std::uintmax_t>(fs::file_size(ToUtf8(diff))), makeSeconds, l, p, l / p,
                static_cast<double>(libraryPeak) / MiB, static_cast<double>(programPeak) / MiB);
    std::fflush(stdout);
    fs::remove(ToUtf8(diff));
  }
  std::printf("goal: ratio (library / program) at most 1.1 for each engine\n");
  std::printf("peak memory of a child that does nothing (the floor of the figures): %.1f MiB\n",
              static_cast<double>(RunProgram({L"true"}).peakBytes) / MiB);
  if (ownDir) fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--make-pair") {
    MakeFilePair(std::stoul(args[1]) * MiB, args[2], args[3]);
    return 0;
  }
  if (args.size() == 6 && args[0] == "--library-make")
    return LibraryMake(FromUtf8(args[1]), FromUtf8(args[2]), FromUtf8(args[3]), FromUtf8(args[4]), FromUtf8(args[5]));
  if (args.size() == 5 && args[0] == "--library-decode")
    return LibraryDecode(FromUtf8(args[1]), FromUtf8(args[2]), FromUtf8(args[3]), FromUtf8(args[4]));
  namespace po = bench::po;
  std::size_t sizeMiB = 256;
  int rounds = 5;
  fs::path dir;
  po::options_description description("Options");
  description.add_options()
    ("size-mib", po::value(&sizeMiB)->value_name("N")->default_value(sizeMiB)->notifier([](std::size_t value) {
       if (value < 1)
         throw po::validation_error(po::validation_error::invalid_option_value, "size-mib", std::to_string(value),
                                    po::command_line_style::allow_long);
     }), "size of each file of the pair in MiB (at least 1)")
    ("rounds", po::value(&rounds)->value_name("N")->default_value(rounds), "runs of each engine (at least 1)")
    ("dir", po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& value) { dir = value; }),
     "work folder (default: a fresh temporary one)");
  bench::ParseCommandLine(argc, argv, description);
  return Benchmark(sizeMiB, std::max(1, rounds), dir);
}
