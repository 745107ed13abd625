// Peak memory of the install's decodes ahead on difference files that rebuild a
// large file from a tiny one (a file that grows is ordinary).
//
// Makes one tiny old file and one new file of --size-mib MiB that differ in all
// but their first bytes, one bdiff difference file between them with the
// library's engine, and --files copies of the pair (an installed file and its
// difference file). Then, for each thread count of --threads, a child process of
// this program decodes every copy as the install does ahead of its worker
// (DiffDecodeAhead, with the tasks and the memory budget the install gives it),
// takes the outcomes in their order, checks each rebuilt file's checksum and
// deletes it. Prints, per thread count, the child's peak resident memory, its
// time and how many files it rebuilt and with which results.
//
//   decode_memory [--files 6] [--size-mib 512] [--threads 1,4,8] [--dir FOLDER]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/DiffDecodeAhead.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxPathVariables.h"
#include "BenchArgs.h"
#include "BenchSupport.h"
#include "Diff/Library/WrapperFactory.h"
#include "Diff/PnxdiffModule.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace {

namespace fs = std::filesystem;
using bench::kMiB;
using bench::Wide;

// The new file: the old bytes, then bytes of a short repeating pattern, so that
// the difference file stays a few kilobytes whatever the size.
void MakeFilePair(std::size_t size, const fs::path& oldPath, const fs::path& newPath) {
  std::mt19937_64 random(20261218);
  std::vector<char> old(4096);
  for (char& c : old) c = static_cast<char>(random());
  std::ofstream(oldPath, std::ios::binary).write(old.data(), static_cast<std::streamsize>(old.size()));
  std::ofstream out(newPath, std::ios::binary);
  out.write(old.data(), static_cast<std::streamsize>(old.size()));
  std::vector<char> chunk(kMiB);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>("launcher"[i % 8] + (i / 4096) % 7);
  for (std::size_t written = old.size(); written < size;) {
    const std::size_t n = std::min(chunk.size(), size - written);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The child: every difference file of the folder's "game" decoded ahead as the
// install decodes them. Tells on its error output (which the parent shows) how each
// file went; 0 when every file was rebuilt.
int DecodeAll(const fs::path& folder, unsigned threads) {
  pnxdiff::PnxdiffModule module;
  if (!module.Load(Wide(fs::path(PNXDIFF_MODULE_DIR)) + L"/")) {
    std::fprintf(stderr, "cannot load the diff library: %s\n", qx::platform::ToUtf8(module.ErrorText()).c_str());
    return 2;
  }
  const fs::path game = folder / "game";
  qx::utils::PathVariables::Instance().SetWorkingDirUnc(Wide(game).c_str());
  std::vector<DiffDecodeAhead::Task> tasks;
  std::vector<std::uint32_t> expected;
  for (std::size_t i = 0;; ++i) {
    const fs::path source = game / ("file" + std::to_string(i) + ".pak");
    if (!fs::exists(source)) break;
    fs::path diff;
    for (const auto& entry : fs::directory_iterator(folder / "patch")) {
      if (entry.path().filename().string().starts_with(source.filename().string() + ".")) diff = entry.path();
    }
    DiffDecodeAhead::Task task;
    task.diff = Wide(diff);
    task.source = Wide(source);
    const BinDiffRebuilder::DecodeNeeds needs = BinDiffRebuilder::NeedsOf(module, task.diff, task.source, L".bdiff");
    task.memory = needs.memory;
    task.work = BinDiffRebuilder::DecodeWork(L".bdiff", needs.disk);
    tasks.push_back(task);
    const std::string name = diff.filename().string();
    expected.push_back(static_cast<std::uint32_t>(std::stoul(name.substr(name.size() - 14, 8), nullptr, 16)));
  }
  DiffDecodeAhead ahead(module, tasks, threads, DiffDecodeAhead::kDefaultMemoryBudget, [] { return false; });
  int failures = 0;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto outcome = ahead.TakeNext({});
    if (!outcome) return 3;
    const bool rebuilt = outcome->Usable() && outcome->sum.value == expected[i];
    failures += rebuilt ? 0 : 1;
    std::fprintf(stderr, "    file %zu: code %d, %s\n", i, outcome->code, rebuilt ? "rebuilt" : "not rebuilt");
    std::error_code ignored;
    fs::remove(fs::path(static_cast<const std::wstring&>(outcome->temp)), ignored);
  }
  std::fprintf(stderr, "    decodes running together counted at most %.1f MiB (budget %.1f MiB)\n",
              static_cast<double>(ahead.PeakMemoryInUse()) / static_cast<double>(kMiB),
              static_cast<double>(DiffDecodeAhead::kDefaultMemoryBudget) / static_cast<double>(kMiB));
  return failures == 0 ? 0 : 1;
}

std::vector<unsigned> ThreadCounts(const std::string& text) {
  std::vector<unsigned> counts;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) counts.push_back(static_cast<unsigned>(std::stoul(item)));
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned files = 6;
  unsigned sizeMib = 512;
  std::string threads = "1,4,8";
  std::string dir;
  std::string child;
  bench::po::options_description options("decode_memory options");
  options.add_options()("files", bench::po::value(&files)->default_value(6), "difference files decoded together")(
      "size-mib", bench::po::value(&sizeMib)->default_value(512), "size of each rebuilt file (MiB)")(
      "threads", bench::po::value(&threads)->default_value("1,4,8"), "decode thread counts, comma-separated")(
      "dir", bench::po::value(&dir)->default_value(""), "work folder (default: a fresh one under $TMPDIR)")(
      "child", bench::po::value(&child)->default_value(""), "(internal) decode the files of this folder");
  bench::ParseCommandLine(argc, argv, options);
  if (!child.empty()) return DecodeAll(child, ThreadCounts(threads).at(0));

  const fs::path work = dir.empty() ? fs::temp_directory_path() / ("decode_memory." + std::to_string(getpid())) : fs::path(dir);
  fs::remove_all(work);
  fs::create_directories(work / "game");
  fs::create_directories(work / "patch");
  const std::size_t size = std::size_t{sizeMib} * kMiB;
  std::printf("decode_memory: %u difference files, each rebuilding %u MiB from 4 KiB; work folder %s\n", files,
              sizeMib, work.string().c_str());
  MakeFilePair(size, work / "old", work / "new");
  const std::uint32_t sum =
      qx::utils::GetFileChecksum(Wide(work / "new").c_str(), qx::utils::CHECKSUM_ADLER32, 2, {}).value;
  auto engine = pnxdiff::CreateWrapperByMethod(L"bdiff", Wide(fs::path(PNXDIFF_MODULE_DIR)) + L"/");
  if (!engine || !engine->isLoaded() ||
      engine->makeWithMethod(Wide(work / "old"), Wide(work / "new"), Wide(work / "diff")) != 0) {
    std::fprintf(stderr, "cannot make the difference file\n");
    return 1;
  }
  fs::remove(work / "new");
  std::printf("difference file: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(work / "diff.bdiff")));
  for (unsigned i = 0; i < files; ++i) {
    const std::string name = "file" + std::to_string(i) + ".pak";
    fs::copy_file(work / "old", work / "game" / name);
    fs::copy_file(work / "diff.bdiff", work / "patch" / (name + "." + Hex8(sum) + ".bdiff"));
  }

  int status = 0;
  for (const unsigned count : ThreadCounts(threads)) {
    bench::FlushDirtyPages();
    const bench::ProgramRun run =
        bench::RunProgram({Wide(qx::platform::GetExecutablePath()), L"--child", Wide(work), L"--threads",
                           std::to_wstring(count)});
    std::printf("threads %u: peak resident memory %.1f MiB, %.1f s, exit %d\n%s", count,
                static_cast<double>(run.peakBytes) / static_cast<double>(kMiB), run.seconds, run.exitCode,
                run.errors.c_str());
    if (run.exitCode != 0) status = 1;
  }
  std::printf("load average: %s\n", bench::LoadAverage().c_str());
  if (dir.empty()) fs::remove_all(work);
  return status;
}
