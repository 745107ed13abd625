#include "Diff/Library/xDeltaWrapper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Diff/Library/DiffFiles.h"
#include "Diff/pnxdiffInterface.h"
#include "Platform/ChildProcess.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace pnxdiff {
namespace {

constexpr const wchar_t* kXdeltaProgram = L"xdelta3";
// How often a running child is checked for cancel and progress.
constexpr std::uint32_t kPollMilliseconds = 50;

// Opens and closes a file for reading: 0, or the error number.
int ProbeReadable(const std::wstring& path) {
  std::FILE* f = std::fopen(qx::platform::ToSystemBytes(path).c_str(), "rb");
  if (!f) return errno;
  std::fclose(f);
  return 0;
}

// The input window both decode and encode give xdelta3 (-W).
constexpr std::uint64_t kInputWindow = 16777216;

// A VCDIFF integer: base 128, most significant digit first, the top bit of each
// byte but the last set. False past the end or beyond 64 bits.
bool ReadInteger(DiffFileReader& read, std::uint64_t& value) {
  value = 0;
  for (int digits = 0; digits < 10; ++digits) {
    unsigned char b = 0;
    if (!read.Byte(b) || value > (~std::uint64_t{0} >> 7)) return false;
    value = (value << 7) | (b & 0x7Fu);
    if ((b & 0x80u) == 0) return true;
  }
  return false;
}

// A relative path that begins with "-" would read as an option.
std::wstring AsArgument(const std::wstring& path) { return path.starts_with(L"-") ? L"./" + path : path; }

}  // namespace

int XdeltaErrorFromOutput(const std::string& errorOutput) {
  if (errorOutput.find("XD3_INVALID_INPUT") != std::string::npos) return kXdeltaInvalidInput;
  if (errorOutput.find("No space left on device") != std::string::npos ||
      errorOutput.find("Disk quota exceeded") != std::string::npos)
    return static_cast<int>(qx::platform::ERROR_DISK_FULL);
  if (errorOutput.find("Cannot allocate memory") != std::string::npos ||
      errorOutput.find("XD3_NOMEM") != std::string::npos)
    return 12;
  return static_cast<int>(qx::platform::ERROR_GEN_FAILURE);
}

bool ReadVcdiffTargets(const std::wstring& path, VcdiffTargets& targets) {
  targets = VcdiffTargets{};
  DiffFileReader read(path);
  // "VCD" with the top bits set, version 0; then the header indicator.
  unsigned char magic[4] = {};
  for (unsigned char& b : magic) {
    if (!read.Byte(b)) return false;
  }
  unsigned char header = 0;
  if (magic[0] != 0xD6 || magic[1] != 0xC3 || magic[2] != 0xC4 || magic[3] != 0x00 || !read.Byte(header))
    return false;
  std::uint64_t count = 0;
  if ((header & 0x01u) != 0 && !read.Skip(1)) return false;                                     // secondary compressor
  if ((header & 0x02u) != 0 && !(ReadInteger(read, count) && read.Skip(count))) return false;  // code table
  if ((header & 0x04u) != 0 && !(ReadInteger(read, count) && read.Skip(count))) return false;  // application data
  while (!read.AtEnd()) {
    unsigned char window = 0;
    std::uint64_t ignored = 0;
    std::uint64_t encoding = 0;
    std::uint64_t length = 0;
    if (!read.Byte(window)) return false;
    // A source or target segment: its length and its position.
    if ((window & 0x03u) != 0 && !(ReadInteger(read, ignored) && ReadInteger(read, ignored))) return false;
    // The delta encoding's length, then (its first field) the target window's.
    if (!ReadInteger(read, encoding)) return false;
    const std::uint64_t encodingStart = read.Position();
    if (!ReadInteger(read, length)) return false;
    const std::uint64_t lengthField = read.Position() - encodingStart;
    if (encoding < lengthField || !read.Skip(encoding - lengthField)) return false;
    targets.total = targets.total > ~std::uint64_t{0} - length ? ~std::uint64_t{0} : targets.total + length;
    targets.largestWindow = std::max(targets.largestWindow, length);
    ++targets.windows;
  }
  return true;
}

int RunXdelta3(const std::vector<std::string>& args, const int* cancel, std::int64_t* counter,
               const std::wstring& first, const std::wstring& second, const std::wstring& third,
               const OutputLimit* limit) {
  const auto beyondLimit = [limit] {
    return limit != nullptr && qx::platform::LookupEntry(limit->path).size > limit->bytes;
  };
  std::vector<std::wstring> argv;
  argv.reserve(args.size());
  for (const auto& a : args) argv.push_back(qx::platform::FromUtf8(a));
  // The program name takes the empty first slot; the paths take the last three.
  if (argv.size() < 4) return static_cast<int>(qx::platform::ERROR_INVALID_PARAMETER);
  argv.front() = kXdeltaProgram;
  argv[argv.size() - 3] = AsArgument(first);
  argv[argv.size() - 2] = AsArgument(second);
  argv[argv.size() - 1] = AsArgument(third);

  qx::platform::ChildProcess child = qx::platform::ChildProcess::Start(kXdeltaProgram, argv, true);
  if (!child.IsStarted()) return static_cast<int>(qx::platform::GetLastError());

  std::string errors;
  bool cancelled = false;
  bool outputOpen = true;
  for (;;) {
    if (LoadShared(*cancel) == 1) {
      child.Terminate();
      cancelled = true;
      break;
    }
    if (outputOpen) {
      outputOpen = child.ReadErrorOutput(errors, kPollMilliseconds);
    } else if (child.Wait(kPollMilliseconds)) {
      break;
    }
    if (const auto bytes = child.BytesRead()) StoreShared(*counter, static_cast<std::int64_t>(*bytes));
    if (beyondLimit()) {
      child.Terminate();
      return kXdeltaBeyondDeclared;
    }
    if (child.Wait(0)) break;
  }
  if (cancelled) return static_cast<int>(qx::platform::ERROR_OPERATION_ABORTED);
  // Whatever is still in the pipe belongs to the message of a failure.
  for (;;) {
    const std::size_t before = errors.size();
    if (!child.ReadErrorOutput(errors, 0) || errors.size() == before) break;
  }
  child.Wait(qx::platform::ChildProcess::kInfinite);
  // A run may end between two looks at its output.
  if (beyondLimit()) return kXdeltaBeyondDeclared;
  if (child.ExitCode() == 0) return 0;
  // Passed on as the program would have written it itself.
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  return XdeltaErrorFromOutput(errors);
}

xDeltaWrapper::xDeltaWrapper(std::string sourceWindow, std::wstring methodName)
    : pvt_sourceWindow(std::move(sourceWindow)), pvt_methodName(std::move(methodName)) {}

std::wstring xDeltaWrapper::getMethodName() const { return pvt_methodName; }

int xDeltaWrapper::apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                         const std::wstring&) {
  StoreShared(pvt_decodeCounter, 0);
  StoreShared(pvt_total, GetFileSize(source) + GetFileSize(diff));
  setSecondFile(target);
  const std::uint64_t start = qx::platform::GetTickCount64();
  const std::vector<std::string> args = {"",   "-q", "-W16777216", "-f", pvt_sourceWindow,
                                         "-d", "-s", "1",          "1",  "1"};
  // The rebuilt file may hold no more than the diff's windows declare; a diff whose
  // windows cannot be read is left to xdelta3 to judge.
  VcdiffTargets declared;
  const bool known = ReadVcdiffTargets(diff, declared);
  const OutputLimit limit{target, declared.total};
  const int r = RunXdelta3(args, cancelFlag(), &pvt_decodeCounter, source, diff, target, known ? &limit : nullptr);
  setFailureReason(r == kXdeltaBeyondDeclared ? L"xdelta3 wrote more than the " + std::to_wstring(declared.total) +
                                                    L" bytes that the windows of the difference file declare"
                                              : std::wstring());
  setElapsedTime(static_cast<std::int64_t>(qx::platform::GetTickCount64() - start));
  return translateResult(r);
}

int xDeltaWrapper::make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                        const std::wstring&) {
  if (const int e = ProbeReadable(source)) return translateResult(200 + e);
  if (const int e = ProbeReadable(target)) return translateResult(300 + e);
  StoreShared(pvt_encodeCounter, 0);
  const std::vector<std::string> args = {"",   "-f", "-W16777216", pvt_sourceWindow, "-0",
                                         "-e", "-s", "1",          "1",              "1"};
  const int r = RunXdelta3(args, cancelFlag(), &pvt_encodeCounter, source, target, diff);
  // A failed run may leave part of a diff behind; recording it lets cleanUp remove it.
  const std::int64_t diffSize = setDiffFile(diff);
  if (r == 0) {
    const std::int64_t targetSize = GetFileSize(target);
    setSizeRatio(static_cast<double>(diffSize) / static_cast<double>(targetSize));
  }
  return translateResult(r);
}

int xDeltaWrapper::decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs) {
  if (const int e = DiffFileReader(diff).OpenError()) return RESULT_OPEN_DIFF + (e < 100 ? e : 0);
  VcdiffTargets declared;
  if (!ReadVcdiffTargets(diff, declared)) return RESULT_CORRUPT;
  // "-B<bytes>": xdelta3 never holds more of the source than the source itself.
  const std::uint64_t sourceWindow = std::stoull(pvt_sourceWindow.substr(2));
  const auto sourceSize = static_cast<std::uint64_t>(GetFileSize(source));
  needs.memory = (sourceSize < sourceWindow ? sourceSize : sourceWindow) + kInputWindow + declared.largestWindow;
  needs.resultSize = declared.total;
  needs.resultKnown = 1;
  return RESULT_SUCCESS;
}

int xDeltaWrapper::getProgress() const {
  return CounterProgress(LoadShared(pvt_decodeCounter), LoadShared(pvt_total));
}

int xDeltaWrapper::translateResult(int result) const {
  if (result == 0) return RESULT_SUCCESS;
  if (isCancelled()) return RESULT_CANCELLED;
  if (result == kXdeltaInvalidInput || result == kXdeltaBeyondDeclared) return RESULT_CORRUPT;
  if (result == static_cast<int>(qx::platform::ERROR_DISK_FULL)) return RESULT_DISK_FULL;
  if (result == 12) return RESULT_OUT_OF_MEMORY;
  return RESULT_IO_ERROR;
}

}  // namespace pnxdiff
