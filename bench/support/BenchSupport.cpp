/*
 * Runs and measures child processes, reads processor time and load from /proc, and compares files
 * and trees. RunProgram does the process work through ChildProcess, and FlushDirtyPages is built
 * on it. SameTree walks a folder and leaves each pair of files to SameFile. The functions share no
 * state, so they can be called in any order.
 */
#include "BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Platform/ChildProcess.h"
#include "Platform/Text.h"

namespace bench {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& path) { return qx::platform::FromUtf8(path.string()); }

ProgramRun RunProgram(const std::vector<std::wstring>& args, bool captureOutput,
                      const std::function<void(std::uint32_t)>& started) {
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  qx::platform::ChildProcess child = captureOutput
                                         ? qx::platform::ChildProcess::StartCapturingOutput(args.front(), args)
                                         : qx::platform::ChildProcess::Start(args.front(), args, true);
  // A program that did not start is told by exitCode still at -1 and a message in errors, even
  // when output was to be captured.
  if (!child.IsStarted()) {
    run.errors = "cannot start " + qx::platform::ToUtf8(args.front());
    return run;
  }
  if (started) started(child.Id());
  std::string& captured = captureOutput ? run.output : run.errors;
  // The pipe is drained before the wait: a child that fills it would block on writing and never
  // end.
  while (child.ReadErrorOutput(captured, qx::platform::ChildProcess::kInfinite)) {
  }
  child.Wait(qx::platform::ChildProcess::kInfinite);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakBytes = child.PeakMemoryBytes();
  run.exitCode = child.ExitCode();
  return run;
}

std::optional<double> ProcessorSeconds(std::uint32_t pid) {
  // Fields 14 and 15 of /proc/PID/stat, counted after the command name's closing
  // parenthesis (the name may hold spaces): user and system time in clock ticks.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto name = text.rfind(')');
  // Once the process is gone the file cannot be read, the text is empty and no parenthesis is
  // found.
  if (name == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name + 1));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // The first field after the name is number 3, so eleven reads skip 3 to 13 and leave 14 next.
  for (int n = 3; n < 14; ++n) fields >> field;
  if (!(fields >> user >> system)) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void FlushDirtyPages() { RunProgram({L"sync"}); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::vector<char> ba(8 * kMiB);
  std::vector<char> bb(8 * kMiB);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // The last block is usually short, so gcount, not the buffer size, bounds the comparison.
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0)
      return false;
  }
  return true;
}

bool SameTree(const fs::path& source, const fs::path& copy, bool otherFilesAllowed) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path other = copy / fs::relative(entry.path(), source);
    if (!fs::exists(other) || !SameFile(entry.path(), other)) {
      std::fprintf(stderr, "differs: %s\n", other.string().c_str());
      return false;
    }
  }
  if (otherFilesAllowed) return true;
  std::size_t copied = 0;
  for (const auto& entry : fs::recursive_directory_iterator(copy))
    if (entry.is_regular_file()) ++copied;
  // Each source file was found in copy above, so equal counts mean that copy holds no extra file.
  return files == copied;
}

// Sums the ranges without merging overlaps. For a size of 1000, "bytes=0-99,950-,-10" gives 100 +
// 50 + 10 = 160, although the last ten bytes are counted twice.
std::uint64_t RangeBytes(const std::string& range, std::uint64_t size) {
  const std::string prefix = "bytes=";
  if (range.rfind(prefix, 0) != 0) return size;
  std::uint64_t bytes = 0;
  std::istringstream specs(range.substr(prefix.size()));
  for (std::string spec; std::getline(specs, spec, ',');) {
    const auto dash = spec.find('-');
    if (dash == std::string::npos) continue;
    const std::string first = spec.substr(0, dash);
    const std::string last = spec.substr(dash + 1);
    if (first.empty()) {  // the last N bytes
      bytes += std::min<std::uint64_t>(size, std::stoull(last));
      continue;
    }
    const std::uint64_t from = std::stoull(first);
    // The end is inclusive and cut to the last byte: "900-2000" of 1000 bytes becomes 900 to 999,
    // which is 100 bytes. A start at or past 1000 then exceeds the end and adds nothing.
    const std::uint64_t to = last.empty() ? size - 1 : std::min<std::uint64_t>(size - 1, std::stoull(last));
    if (from <= to) bytes += to - from + 1;
  }
  return bytes;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
