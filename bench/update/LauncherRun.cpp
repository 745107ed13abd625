/*
 * Runs the launcher once in a fresh game copy and measures it from outside, through its log and
 * the service's request log. RunLauncher lays out the copy, starts a LogWatch whose thread polls
 * the growing log, runs the program to its end, then stops the watch before reading its results.
 * While the thread runs, the caller touches just the two atomics, the pid and the stop flag; the
 * other fields are the thread's own until Stop has joined it.
 */
#include "LauncherRun.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Text.h"
#include "Support/Utf16Text.h"

namespace bench_update {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A file that cannot be opened reads as an empty string, without an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The text between the quotes after marker in line; empty when line has no marker.
std::string QuotedAfter(const std::wstring& line, const std::wstring& marker) {
  // The opening quote must follow the marker directly. With a 6-character marker found at 4, the
  // quote is at 10 and the text starts at 4 + 6 + 1 = 11.
  const auto at = line.find(marker + L"\"");
  if (at == std::wstring::npos) return {};
  const auto from = at + marker.size() + 1;
  const auto to = line.find(L'"', from);
  if (to == std::wstring::npos) return {};
  return qx::platform::ToUtf8(line.substr(from, to - from));
}

// Reads the log as it grows and times the lines as they appear (the log's own
// stamps have whole seconds only), reading the launcher's processor time with each.
// A stage runs from its first line to the next stage's; "Update complete. part:"
// ends a part.
class LogWatch {
 public:
  LogWatch(fs::path log, Clock::time_point start)
      : pvt_log(std::move(log)), pvt_start(start), pvt_thread([this] { pvt_Run(); }) {}
  // Joins the thread also when RunProgram throws; destroying a joinable std::thread would end the
  // process.
  ~LogWatch() { Stop(); }

  // Once the launcher runs.
  void Watch(std::uint32_t pid) { pvt_pid.store(pid); }

  // May be called twice: after the first join the thread is no longer joinable. The join also
  // makes the thread's plain fields visible to the caller.
  void Stop() {
    pvt_stop.store(true);
    if (pvt_thread.joinable()) pvt_thread.join();
  }

  // After Stop: the packages the log says were extracted.
  const std::vector<std::string>& Packages() const { return pvt_packages; }

  // After Stop.
  void Times(LauncherRun& run) const {
    // A mark lasts until the next one. Download at 1 s, unpack at 4 s and a part's end at 6 s give
    // download 3 s and unpack 2 s. The part's end has stage -1 and so opens no stage; the last
    // mark has no end and adds nothing. Sums build up over several parts.
    for (std::size_t i = 0; i < pvt_marks.size(); ++i) {
      const Mark& mark = pvt_marks[i];
      if (mark.stage < 0 || i + 1 >= pvt_marks.size()) continue;
      run.stageSeconds[mark.stage] += std::chrono::duration<double>(pvt_marks[i + 1].at - mark.at).count();
      run.stageProcessorSeconds[mark.stage] += pvt_marks[i + 1].processorSeconds - mark.processorSeconds;
    }
    run.complete = pvt_complete;
    // Has meaning only when complete is set, since pvt_completeAt otherwise still holds its
    // default value.
    run.updateSeconds = std::chrono::duration<double>(pvt_completeAt - pvt_start).count();
    run.work.diffs = pvt_diffs;
  }

 private:
  void pvt_Run() {
    for (bool last = false; !last;) {
      // The flag is read before the log, so one full read follows Stop and the lines written just
      // before the launcher ended are still seen.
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
    // A read may end in the middle of a 2-byte UTF-16 unit. Of 7 new bytes 6 are taken; the offset
    // moves by 6, so the seventh is read again with its other half.
    bytes.resize(bytes.size() & ~static_cast<std::size_t>(1));
    pvt_offset += bytes.size();
    pvt_text += qx::test::DecodeUtf16Le(bytes);
    const auto now = Clock::now();
    // Only lines ended by CR LF are taken; a partial one waits in pvt_text for the next read.
    // Lines found in one read share one time.
    for (std::size_t end; (end = pvt_text.find(L"\r\n")) != std::wstring::npos; pvt_text.erase(0, end + 2))
      pvt_Line(pvt_text.substr(0, end), now);
  }

  void pvt_Line(const std::wstring& line, Clock::time_point now) {
    static const std::pair<const wchar_t*, int> kMarks[] = {
        {L"\tGetting torrent files via http...", kDownload}, {L"\tGetting patch files via ptp...", kDownload},
        {L"\tGetting patch files via http...", kDownload},   {L"\tUnpacking patches...", kUnpack},
        {L"\tInstalling patches...", kInstall},              {L"\tUpdate complete. part: ", -1}};
    for (const auto& [text, stage] : kMarks) {
      if (line.find(text) == std::wstring::npos) continue;
      const std::uint32_t pid = pvt_pid.load();
      const std::optional<double> processor = pid != 0 ? bench::ProcessorSeconds(pid) : std::nullopt;
      // Without a reading (no pid yet, or the process is gone) the last mark's value is repeated,
      // so the difference between the marks is 0 and not negative.
      pvt_marks.push_back({now, stage, processor.value_or(pvt_marks.empty() ? 0 : pvt_marks.back().processorSeconds)});
    }
    if (std::string package = QuotedAfter(line, L"\tpatch file extracted. name: "); !package.empty())
      pvt_packages.push_back(std::move(package));
    if (line.find(L"\tapply bin-diffs. process file: name=") != std::wstring::npos) ++pvt_diffs;
    // The line must end with these 16 characters, the tab included, which keeps out "Update
    // complete. part: ...". The first such line counts.
    if (!pvt_complete && line.size() >= 16 && line.compare(line.size() - 16, 16, L"\tUpdate complete") == 0) {
      pvt_complete = true;
      pvt_completeAt = now;
    }
  }

  fs::path pvt_log;
  Clock::time_point pvt_start;
  Clock::time_point pvt_completeAt;
  std::atomic<bool> pvt_stop{false};
  std::uint64_t pvt_offset = 0;
  std::wstring pvt_text;
  struct Mark {
    Clock::time_point at;
    int stage = -1;
    double processorSeconds = 0;  // the launcher's so far
  };
  std::atomic<std::uint32_t> pvt_pid{0};
  std::vector<Mark> pvt_marks;
  bool pvt_complete = false;
  std::vector<std::string> pvt_packages;
  std::size_t pvt_diffs = 0;
  // Declared last because members are initialized in this order: the thread uses the fields above
  // as soon as it starts.
  std::thread pvt_thread;
};

void LayOutGame(const fs::path& launcher, const fs::path& sample, const fs::path& game, Transport transport) {
  // This also removes an earlier run's log, which LogWatch would read from its beginning.
  fs::remove_all(game);
  fs::copy(sample / "installed", game, fs::copy_options::recursive);
  fs::copy_file(launcher, game / "altv_launcher");
  // The diff library and its engines of the launcher's own build, where they lie beside it.
  for (const char* library : {"libpnxdiff.so", "pnxrsync.so", "DeltaMAX.so"}) {
    const fs::path beside = launcher.parent_path() / library;
    fs::copy_file(fs::exists(beside) ? beside : fs::path(PNXDIFF_MODULE_DIR) / library, game / library);
  }
  // One transport; once done, the background run closes itself at once.
  std::string cfg = ReadBytes(game / "altv_launcher.cfg");
  // The sample's cfg must hold this text: otherwise find gives npos and replace throws
  // std::out_of_range. For kHttp the 3 becomes a 2.
  const std::string both = "<launcher_transport>3<";
  cfg.replace(cfg.find(both), both.size(),
              "<launcher_transport>" + std::to_string(static_cast<int>(transport)) + "<");
  cfg.insert(cfg.rfind("</info>"), "\t<auto_update>2</auto_update>\r\n\t<auto_close_period_bg>0</auto_close_period_bg>\r\n");
  WriteBytes(game / "altv_launcher.cfg", cfg);
}

}  // namespace

LauncherRun RunLauncher(const fs::path& launcher, const fs::path& sample, const fs::path& game, Transport transport,
                        const qx::test::UpdateServiceProcess& service) {
  LayOutGame(launcher, sample, game, transport);
  bench::FlushDirtyPages();

  LauncherRun run;
  // The request log may already hold other runs' requests; those past this count belong to this
  // run.
  const std::size_t before = service.ReadRequests().size();
  // The clock starts after the copying and flushing, so these are not timed, but the start of the
  // process is.
  LogWatch watch(game / "altv_launcher.log", Clock::now());
  run.program = bench::RunProgram({bench::Wide(game / "altv_launcher"), L"-background"}, false,
                                  [&watch](std::uint32_t pid) { watch.Watch(pid); });
  watch.Stop();
  watch.Times(run);
  Requests requests = service.ReadRequests();
  run.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(std::min(before, requests.size())), requests.end());
  run.connections = MostConnectionsAtOnce(run.requests);
  CountFetched(run.requests, sample / "repository" / "patches", run.work);
  CountUnpacked(watch.Packages(), sample / "repository" / "patches", run.work);
  return run;
}

}  // namespace bench_update
