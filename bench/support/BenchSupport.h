#pragma once
// What several benchmarks share: running a program to its end with its time and
// peak memory, a running process's processor time, medians, comparing files and trees, the bytes a request's range asks
// for, and the machine's load.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

constexpr std::uint64_t kMiB = 1 << 20;

std::wstring Wide(const std::filesystem::path& path);

struct ProgramRun {
  double seconds = 0;
  // The peak resident memory of the program and of the children it waited for.
  std::uint64_t peakBytes = 0;
  int exitCode = -1;  // 128 + the signal when a signal ended it
  std::string errors;  // its error output
  std::string output;  // its standard output, when captured
};

// Runs args[0] (looked up in PATH when it has no "/") with the arguments and waits
// for its end. With captureOutput its standard output is kept instead of its error
// output, which then goes where this program's goes; started, when given, hears the
// process id once it runs.
ProgramRun RunProgram(const std::vector<std::wstring>& args, bool captureOutput = false,
                      const std::function<void(std::uint32_t)>& started = {});

// The processor time (user and system) a running process of this user has spent
// so far, in seconds; nothing once it has ended.
std::optional<double> ProcessorSeconds(std::uint32_t pid);

// Writes the dirty pages out, so that one run does not pay for another's writes.
void FlushDirtyPages();

double Median(std::vector<double> values);

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Every file under source has a byte-identical copy under copy; unless other files
// are allowed, copy holds no more files than source.
bool SameTree(const std::filesystem::path& source, const std::filesystem::path& copy, bool otherFilesAllowed = false);

// The body bytes a Range field ("bytes=a-b,c-", or "-" for none: the whole file)
// asks of a file of size.
std::uint64_t RangeBytes(const std::string& range, std::uint64_t size);

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage();

}  // namespace bench
