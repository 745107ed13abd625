// A whole update end to end: the launcher, without a display, takes a sample game of
// 1 GiB (by default) from its first version to its second, from the local update
// service on 127.0.0.1 — once over HTTP and once by BitTorrent from the service's
// web seeds. In the same run the standalone programs do the same work: `curl`
// downloads the volumes, `7z x` unpacks the packages and the diff engines' own
// programs (zstd, rdiff, xdelta3; `cp` for a full copy) rebuild the changed files.
// Prints each stage's time on both sides, the ratio of the launcher's time to the
// programs' sum (goal: at most 1.3), the launcher's peak resident memory, and the
// BitTorrent run's time against the HTTP run's.
//
//   update [--size-mib N (1024)] [--volume-mib N (64)] [--dir FOLDER]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "BenchSupport.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/Utf16Text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::kMiB;
using bench::RunProgram;
using bench::Wide;

constexpr const char* kFirst = "1.0.0.1";
constexpr const char* kSecond = "1.0.0.2";

struct Options {
  std::uint64_t sizeMiB = 1024;
  std::uint64_t volumeMiB = 64;
  fs::path dir;
};

Options ParseArgs(int argc, char** argv) {
  namespace po = bench::po;
  Options options;
  po::options_description description("Options");
  description.add_options()
    ("size-mib", po::value(&options.sizeMiB)->value_name("N")->default_value(options.sizeMiB), "size of the game in MiB")
    ("volume-mib", po::value(&options.volumeMiB)->value_name("N")->default_value(options.volumeMiB), "size of a package volume in MiB")
    ("dir", po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& dir) { options.dir = dir; }),
     "work folder (default: a fresh temporary one)");
  bench::ParseCommandLine(argc, argv, description);
  return options;
}

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / kMiB; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The launcher's stages, as its log tells them.
enum Stage { kDownload, kUnpack, kInstall, kStageCount };
constexpr const char* kStageNames[kStageCount] = {"download", "unpack", "install"};

struct LauncherRun {
  bench::ProgramRun program;
  double stageSeconds[kStageCount] = {};
  bool complete = false;
  // From the start to the line "Update complete"; the background run then waits out
  // its idle-shutdown countdown before it ends.
  double updateSeconds = 0;
};

// Reads the log as it grows and times the lines as they appear (the log's own
// stamps have whole seconds only). A stage runs from its first line to the next
// stage's; "Update complete. part:" ends a part.
class LogWatch {
 public:
  LogWatch(fs::path log, Clock::time_point start)
      : pvt_log(std::move(log)), pvt_start(start), pvt_thread([this] { pvt_Run(); }) {}
  ~LogWatch() { Stop(); }

  void Stop() {
    pvt_stop.store(true);
    if (pvt_thread.joinable()) pvt_thread.join();
  }

  // After Stop.
  void Times(LauncherRun& run) const {
    for (std::size_t i = 0; i < pvt_marks.size(); ++i) {
      const auto& [at, stage] = pvt_marks[i];
      if (stage < 0 || i + 1 >= pvt_marks.size()) continue;
      run.stageSeconds[stage] += std::chrono::duration<double>(pvt_marks[i + 1].first - at).count();
    }
    run.complete = pvt_complete;
    run.updateSeconds = std::chrono::duration<double>(pvt_completeAt - pvt_start).count();
  }

 private:
  void pvt_Run() {
    for (bool last = false; !last;) {
      last = pvt_stop.load();
      pvt_Read();
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void pvt_Read() {
    std::ifstream in(pvt_log, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(pvt_offset));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() & ~static_cast<std::size_t>(1));
    pvt_offset += bytes.size();
    pvt_text += qx::test::DecodeUtf16Le(bytes);
    const auto now = Clock::now();
    for (std::size_t end; (end = pvt_text.find(L"\r\n")) != std::wstring::npos; pvt_text.erase(0, end + 2)) {
      const std::wstring line = pvt_text.substr(0, end);
      static const std::pair<const wchar_t*, int> kMarks[] = {
          {L"\tGetting torrent files via http...", kDownload}, {L"\tGetting patch files via ptp...", kDownload},
          {L"\tGetting patch files via http...", kDownload},   {L"\tUnpacking patches...", kUnpack},
          {L"\tInstalling patches...", kInstall},              {L"\tUpdate complete. part: ", -1}};
      for (const auto& [text, stage] : kMarks) {
        if (line.find(text) != std::wstring::npos) pvt_marks.emplace_back(now, stage);
      }
      if (!pvt_complete && line.size() >= 16 && line.compare(line.size() - 16, 16, L"\tUpdate complete") == 0) {
        pvt_complete = true;
        pvt_completeAt = now;
      }
    }
  }

  fs::path pvt_log;
  Clock::time_point pvt_start;
  Clock::time_point pvt_completeAt;
  std::atomic<bool> pvt_stop{false};
  std::uint64_t pvt_offset = 0;
  std::wstring pvt_text;
  std::vector<std::pair<Clock::time_point, int>> pvt_marks;
  bool pvt_complete = false;
  std::thread pvt_thread;
};

// The launcher in a fresh copy of the installed game: 2 HTTP only, 1 BitTorrent only.
LauncherRun RunLauncher(const fs::path& sample, const fs::path& game, int transport) {
  fs::remove_all(game);
  fs::copy(sample / "installed", game, fs::copy_options::recursive);
  fs::copy_file(QX_LAUNCHER_PATH, game / "altv_launcher");
  for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"})
    fs::copy_file(fs::path(PNXDIFF_MODULE_DIR) / library, game / library);
  // One transport; once done, the background run closes itself at once.
  std::string cfg = ReadBytes(game / "altv_launcher.cfg");
  const std::string both = "<launcher_transport>3<";
  cfg.replace(cfg.find(both), both.size(), "<launcher_transport>" + std::to_string(transport) + "<");
  cfg.insert(cfg.rfind("</info>"), "\t<auto_update>2</auto_update>\r\n\t<auto_close_period_bg>0</auto_close_period_bg>\r\n");
  WriteBytes(game / "altv_launcher.cfg", cfg);
  bench::FlushDirtyPages();

  LauncherRun run;
  LogWatch watch(game / "altv_launcher.log", Clock::now());
  run.program = RunProgram({Wide(game / "altv_launcher"), L"-background"});
  watch.Stop();
  watch.Times(run);
  return run;
}

struct ToolsRun {
  double stageSeconds[kStageCount] = {};
  std::uint64_t peakBytes = 0;
  std::size_t diffs = 0;
  std::string failure;
};

// The program that rebuilds a file from the old one and a difference file of the method.
std::vector<std::wstring> DiffProgram(const std::string& method, const std::wstring& old, const std::wstring& diff,
                                      const std::wstring& out) {
  if (method == "bdiff") return {L"zstd", L"-q", L"-f", L"-d", L"--memory=2048MB", L"--patch-from=" + old, diff, L"-o", out};
  if (method.rfind("rdiff", 0) == 0) return {L"rdiff", L"patch", old, diff, out};
  if (method == "xdiff") return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B67108864", L"-d", L"-s", old, diff, out};
  if (method == "xdiff512") return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B536870912", L"-d", L"-s", old, diff, out};
  return {L"cp", diff, out};  // pnxfc: the file itself
}

// "<name>.<8 hex digits>.<method>": the name of the rebuilt file and the method.
bool ParseDiffName(const std::string& name, std::string& target, std::string& method) {
  static const char* const kMethods[] = {"bdiff", "rdiff", "rdiff512", "rdiff8192", "xdiff", "xdiff512", "pnxfc"};
  for (const char* m : kMethods) {
    const std::string tail = "." + std::string(m);
    if (name.size() <= tail.size() + 9 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string rest = name.substr(0, name.size() - tail.size());
    if (rest[rest.size() - 9] != '.' ||
        rest.find_first_not_of("0123456789ABCDEFabcdef", rest.size() - 8) != std::string::npos)
      continue;
    target = rest.substr(0, rest.size() - 9);
    method = m;
    return true;
  }
  return false;
}

ToolsRun RunTools(const fs::path& sample, const fs::path& work, const qx::test::UpdateServiceProcess& service,
                  const std::map<std::string, std::vector<fs::path>>& packages) {
  ToolsRun tools;
  fs::remove_all(work);
  const fs::path downloads = work / "downloads";
  const fs::path unpacked = work / "unpacked";
  const fs::path rebuilt = work / "rebuilt";
  fs::create_directories(downloads);
  auto take = [&tools](Stage stage, const bench::ProgramRun& run, const std::string& what) {
    tools.stageSeconds[stage] += run.seconds;
    tools.peakBytes = std::max(tools.peakBytes, run.peakBytes);
    if (run.exitCode != 0 && tools.failure.empty()) tools.failure = what + " failed: " + run.errors;
  };

  // One curl for every volume, over one connection.
  std::vector<std::wstring> curl = {L"curl", L"-s", L"-S", L"--fail"};
  for (const auto& [package, volumes] : packages) {
    for (const fs::path& volume : volumes) {
      curl.push_back(L"-o");
      curl.push_back(Wide(downloads / volume.filename()));
      curl.push_back(qx::platform::FromUtf8(service.Url("/patches/" + volume.filename().string())));
    }
  }
  bench::FlushDirtyPages();
  take(kDownload, RunProgram(curl), "curl");

  for (const auto& [package, volumes] : packages) {
    bench::FlushDirtyPages();
    take(kUnpack,
         RunProgram({L"7z", L"x", L"-y", L"-bd", L"-o" + Wide(unpacked / package), Wide(downloads / volumes.front().filename())}),
         "7z x");
  }

  std::vector<fs::path> diffs;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked))
    if (entry.is_regular_file()) diffs.push_back(entry.path());
  std::sort(diffs.begin(), diffs.end());
  bench::FlushDirtyPages();
  for (const fs::path& diff : diffs) {
    std::string target;
    std::string method;
    if (!ParseDiffName(diff.filename().string(), target, method)) continue;  // a full copy: moved into place
    const fs::path package = fs::relative(diff, unpacked).begin()->string();
    const fs::path relative = fs::relative(diff.parent_path(), unpacked / package) / target;
    const fs::path out = rebuilt / relative;
    fs::create_directories(out.parent_path());
    take(kInstall, RunProgram(DiffProgram(method, Wide(sample / "expected" / kFirst / relative), Wide(diff), Wide(out))),
         method + " " + relative.string());
    ++tools.diffs;
    if (tools.failure.empty() && !bench::SameFile(out, sample / "expected" / kSecond / relative))
      tools.failure = method + " rebuilt " + relative.string() + " wrongly";
  }
  return tools;
}

void PrintLauncher(const char* name, const LauncherRun& run) {
  double stages = 0;
  for (double s : run.stageSeconds) stages += s;
  std::printf("%s: %.2f s to \"Update complete\" (download %.2f s, unpack %.2f s, install %.2f s, the rest %.2f s), "
              "then %.2f s of idle countdown to its end; peak memory %.1f MiB; load %s\n",
              name, run.updateSeconds, run.stageSeconds[kDownload], run.stageSeconds[kUnpack],
              run.stageSeconds[kInstall], run.updateSeconds - stages, run.program.seconds - run.updateSeconds,
              MiB(run.program.peakBytes), bench::LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  fs::path dir = options.dir;
  const bool ownDir = dir.empty();
  if (ownDir) dir = fs::temp_directory_path() / ("qx_bench_update_" + std::to_string(qx::platform::GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path sample = dir / "sample";
  fs::create_directories(sample / "repository");
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "runtime");
  ::chmod((dir / "runtime").c_str(), 0700);
  // The launcher's own folders, no display; the local service serves as web seed.
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  ::setenv("DISPLAY", "", 1);
  ::setenv("WAYLAND_DISPLAY", "", 1);
  ::setenv("QX_LOCAL_WEB_SEEDS", "1", 1);

  int status = 0;
  {
    qx::test::UpdateServiceProcess service(sample / "repository");
    std::printf("making a sample game of %llu MiB (volumes of %llu MiB) in %s...\n",
                static_cast<unsigned long long>(options.sizeMiB), static_cast<unsigned long long>(options.volumeMiB),
                dir.string().c_str());
    std::fflush(stdout);
    const bench::ProgramRun made = RunProgram(
        {qx::platform::FromUtf8(QX_MAKE_SAMPLE_GAME_PATH), L"--output", Wide(sample), L"--service-url",
         qx::platform::FromUtf8(service.Url("")), L"--versions", L"2", L"--size",
         std::to_wstring(options.sizeMiB * kMiB), L"--volume-size", std::to_wstring(options.volumeMiB * kMiB)});
    if (made.exitCode != 0) {
      std::fprintf(stderr, "make_sample_game failed: %s\n", made.errors.c_str());
      return 1;
    }
    std::map<std::string, std::vector<fs::path>> packages;
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(sample / "repository" / "patches")) {
      const std::string name = entry.path().filename().string();
      const auto at = name.find(".qxpkg.");
      if (at == std::string::npos || entry.path().extension() == ".torrent") continue;
      packages[name.substr(0, at)].push_back(entry.path());
      bytes += fs::file_size(entry.path());
    }
    std::size_t volumes = 0;
    for (auto& [package, list] : packages) {
      std::sort(list.begin(), list.end());
      volumes += list.size();
    }
    std::printf("made in %.0f s: %zu packages, %zu volumes, %.1f MiB to fetch; %u processors\n\n", made.seconds,
                packages.size(), volumes, MiB(bytes), std::thread::hardware_concurrency());
    std::fflush(stdout);

    const LauncherRun http = RunLauncher(sample, dir / "game", 2);
    const bool httpGood = http.program.exitCode == 0 && http.complete &&
                          bench::SameTree(sample / "expected" / kSecond, dir / "game", true);
    PrintLauncher("launcher, HTTP      ", http);
    std::fflush(stdout);
    const ToolsRun tools = RunTools(sample, dir / "tools", service, packages);
    const double toolsTotal = tools.stageSeconds[kDownload] + tools.stageSeconds[kUnpack] + tools.stageSeconds[kInstall];
    std::printf("programs            : %.2f s in sum (curl %.2f s, 7z x %.2f s, %zu diff programs %.2f s), "
                "largest peak memory %.1f MiB; load %s\n",
                toolsTotal, tools.stageSeconds[kDownload], tools.stageSeconds[kUnpack], tools.diffs,
                tools.stageSeconds[kInstall], MiB(tools.peakBytes), bench::LoadAverage().c_str());
    std::fflush(stdout);
    const LauncherRun torrent = RunLauncher(sample, dir / "game", 1);
    const bool torrentGood = torrent.program.exitCode == 0 && torrent.complete &&
                             bench::SameTree(sample / "expected" / kSecond, dir / "game", true);
    PrintLauncher("launcher, BitTorrent", torrent);

    std::printf("\n%-10s %12s %12s %8s\n", "stage", "launcher s", "programs s", "ratio");
    for (int stage = 0; stage < kStageCount; ++stage) {
      std::printf("%-10s %12.2f %12.2f %8.2f\n", kStageNames[stage], http.stageSeconds[stage], tools.stageSeconds[stage],
                  http.stageSeconds[stage] / tools.stageSeconds[stage]);
    }
    std::printf("%-10s %12.2f %12.2f %8.2f   (goal: at most 1.30)\n", "end to end", http.updateSeconds, toolsTotal,
                http.updateSeconds / toolsTotal);
    std::printf("BitTorrent from the web seeds / HTTP, end to end: %.2f\n", torrent.updateSeconds / http.updateSeconds);
    if (!httpGood || !torrentGood || !tools.failure.empty()) {
      if (!httpGood) std::fprintf(stderr, "the HTTP run did not end with the second version (exit %d)\n", http.program.exitCode);
      if (!torrentGood)
        std::fprintf(stderr, "the BitTorrent run did not end with the second version (exit %d)\n", torrent.program.exitCode);
      if (!tools.failure.empty()) std::fprintf(stderr, "%s\n", tools.failure.c_str());
      status = 1;
    }
  }
  if (ownDir) fs::remove_all(dir);
  return status;
}
