/*
 * Runs the rsync engine through a module loaded at construction, and reads delta files itself to
 * learn the size of the rebuilt file. A failed load does not throw: it leaves the wrapper
 * unloaded, and apply, make and decodeNeeds then return the load error. Apply and make hand the
 * module a counter and the cancel flag. Make also records the diff and signature paths, which
 * cleanUp needs later to keep or remove them.
 */
#include "Diff/Library/rSyncWrapper.h"

#include "Diff/Library/DiffFiles.h"
#include "Diff/Library/pnxdiffGlobals.h"
#include "Diff/pnxdiffInterface.h"
#include "Platform/Time.h"

namespace pnxdiff {
namespace {

// librsync's delta format: a magic number, then commands up to the end command.
// Numbers are big-endian, 1, 2, 4 or 8 bytes wide.
constexpr std::uint64_t kDeltaMagic = 0x72730236;
constexpr unsigned char kEnd = 0x00;
constexpr unsigned char kLastImmediateLiteral = 0x40;  // 0x01..0x40: literal of that many bytes
constexpr unsigned char kLastLiteral = 0x44;           // 0x41..0x44: literal, its length 1, 2, 4 or 8 bytes wide
constexpr unsigned char kLastCopy = 0x54;              // 0x45..0x54: copy, offset and length of those widths

// Builds the value from the most significant byte down: 0x01 0x00 at width 2 gives 256. False when
// the file ends first.
bool ReadNumber(DiffFileReader& read, unsigned width, std::uint64_t& value) {
  value = 0;
  for (unsigned i = 0; i < width; ++i) {
    unsigned char b = 0;
    if (!read.Byte(b)) return false;
    value = (value << 8) | b;
  }
  return true;
}

// Stays at the largest value instead of wrapping, so a delta with huge lengths cannot appear to
// rebuild a small file.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > ~std::uint64_t{0} - b ? ~std::uint64_t{0} : a + b; }

}  // namespace

// Walks the commands without rebuilding anything: literal data is skipped and copies count by
// their length alone. On false, length may hold a partial sum and must not be used.
bool ReadRdiffTargetLength(const std::wstring& path, std::uint64_t& length) {
  length = 0;
  DiffFileReader read(path);
  std::uint64_t magic = 0;
  if (!ReadNumber(read, 4, magic) || magic != kDeltaMagic) return false;
  for (;;) {
    unsigned char command = 0;
    std::uint64_t count = 0;
    std::uint64_t ignored = 0;
    if (!read.Byte(command)) return false;
    // Only the end command makes the sum valid; a file that stops before it fails at the read
    // above.
    if (command == kEnd) return true;
    if (command <= kLastImmediateLiteral) {
      count = command;
      if (!read.Skip(count)) return false;
    } else if (command <= kLastLiteral) {
      // Each step up doubles the width of the length field: 0x42 gives 1 << 1, so 2 bytes.
      if (!ReadNumber(read, 1u << (command - kLastImmediateLiteral - 1), count) || !read.Skip(count)) return false;
    } else if (command <= kLastCopy) {
      // The 16 copy commands pair four offset widths with four length widths. 0x4E is kind 9: 9 /
      // 4 = 2 gives a 4 byte offset, 9 % 4 = 1 a 2 byte length. The offset is read only to get
      // past it.
      const unsigned kind = command - kLastLiteral - 1;
      if (!ReadNumber(read, 1u << (kind / 4), ignored) || !ReadNumber(read, 1u << (kind % 4), count)) return false;
    } else {
      return false;
    }
    length = SaturatingAdd(length, count);
  }
}

rSyncWrapper::rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName)
    : rSyncWrapper(engineFolder, std::move(methodName), 2048, 8) {}

rSyncWrapper::rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName, int blockLength,
                           int strongSumLength)
    : pvt_blockLength(blockLength), pvt_strongSumLength(strongSumLength), pvt_methodName(std::move(methodName)) {
  pvt_Load(engineFolder);
}

rSyncWrapper::~rSyncWrapper() = default;

void rSyncWrapper::pvt_Load(const std::wstring& engineFolder) {
  // Folder and file name are joined as they are, so the folder must end with a separator.
  pvt_library = qx::platform::DynamicLibrary::Load(engineFolder + RsyncModuleFileName());
  if (!pvt_library.IsLoaded()) {
    WriteLine(std::wstring(kRsyncLibraryName) + L" was not found");
    return;
  }
  pvt_applyPatch = reinterpret_cast<engines::ApplyPatchFn>(pvt_library.Symbol(engines::kApplyPatchEntry));
  pvt_makePatch = reinterpret_cast<engines::MakePatchFn>(pvt_library.Symbol(engines::kMakePatchEntry));
  if (!pvt_applyPatch || !pvt_makePatch) {
    WriteLine(L"rsync was not loaded correctly");
    // Cleared before the module is freed, since they would otherwise point into unloaded code.
    pvt_applyPatch = nullptr;
    pvt_makePatch = nullptr;
    pvt_library.Free();
    return;
  }
  // May be null without failing the load; applySummed then falls back to the plain apply and gives
  // no sum.
  pvt_applyPatchWithSum =
      reinterpret_cast<engines::ApplyPatchWithSumFn>(pvt_library.Symbol(engines::kApplyPatchWithSumEntry));
  pvt_loaded = true;
}

std::wstring rSyncWrapper::getMethodName() const { return pvt_methodName; }

int rSyncWrapper::decodeNeeds(const std::wstring&, const std::wstring& diff, DecodeNeeds& needs) {
  if (!pvt_loaded) return getLoadError();
  // The module's stream and job buffers, with room to spare.
  constexpr std::uint64_t kStreamingMemory = 8u << 20;
  // A fixed 8 MiB, whatever the sizes of the files.
  needs.memory = kStreamingMemory;
  // The rebuilt file is what the delta's commands write; a delta whose commands
  // cannot be read is left to the decode to judge.
  std::uint64_t length = 0;
  const bool known = ReadRdiffTargetLength(diff, length);
  needs.resultSize = known ? length : 0;
  needs.resultKnown = known ? 1 : 0;
  return RESULT_SUCCESS;
}

int rSyncWrapper::apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                        const std::wstring&) {
  return pvt_Apply(source, target, diff, nullptr);
}

// An empty sum with a successful result means that the module has no summing apply, not that the
// decode failed.
int rSyncWrapper::applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                              std::optional<std::uint32_t>& sum) {
  sum.reset();
  if (!pvt_applyPatchWithSum) return pvt_Apply(source, target, diff, nullptr);
  std::uint32_t summed = 0;
  const int r = pvt_Apply(source, target, diff, &summed);
  if (r == RESULT_SUCCESS) sum = summed;
  return r;
}

int rSyncWrapper::pvt_Apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                            std::uint32_t* sum) {
  if (!pvt_loaded) return getLoadError();
  const std::uint64_t start = qx::platform::GetTickCount64();
  StoreShared(pvt_applyCounter, 0);
  // Set before the module starts, so that progress is measured against this decode's own files.
  StoreShared(pvt_total, GetFileSize(source) + GetFileSize(diff));
  int r = sum ? pvt_applyPatchWithSum(source.c_str(), target.c_str(), diff.c_str(), &pvt_applyCounter,
                                      cancelFlag(), sum)
              : pvt_applyPatch(source.c_str(), target.c_str(), diff.c_str(), &pvt_applyCounter, cancelFlag());
  if (r == 0) {
    // The module may return 0 although a cancel was requested; the cancel then decides the result.
    if (isCancelled()) r = RESULT_CANCELLED;
    setElapsedTime(static_cast<std::int64_t>(qx::platform::GetTickCount64() - start));
  }
  setSecondFile(target);
  return r;
}

int rSyncWrapper::make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                       const std::wstring&) {
  if (!pvt_loaded) return getLoadError();
  StoreShared(pvt_makeCounter, 0);
  pvt_signatureFile = diff + kSignatureSuffix;
  const int r = pvt_makePatch(source.c_str(), target.c_str(), diff.c_str(), pvt_signatureFile.c_str(),
                              pvt_blockLength, pvt_strongSumLength, &pvt_makeCounter, cancelFlag());
  if (r != 0) {
    // Recorded on failure too, because cleanUp learns the diff's path from here.
    setDiffFile(diff);
    return r;
  }
  // An empty source is reported as a source error even when the module returned 0, so encode stops
  // at this candidate.
  if (GetFileSize(source) == 0) {
    setDiffFile(diff);
    return RESULT_OPEN_SOURCE;
  }
  // The diff's share of the target's size: 250 bytes for a target of 1000 give 0.25.
  setSizeRatio(static_cast<double>(GetFileSize(diff)) / static_cast<double>(GetFileSize(target)));
  setDiffFile(diff);
  return RESULT_SUCCESS;
}

void rSyncWrapper::cleanUp(bool keep) {
  const std::wstring diff = getDiffFile();
  if (keep && !diff.empty()) {
    // Whatever the method name was, the kept diff ends in "rdiff", the extension by which a decode
    // will look up its engine. A path that already has it is left alone, and a failed rename is
    // not reported.
    const std::wstring kept = RemoveExtension(diff) + L"." + L"rdiff";
    if (kept != diff) RenameFile(diff, kept, nullptr);
  }
  if (!pvt_signatureFile.empty()) DeleteFileIfPresent(pvt_signatureFile);
  BaseWrapper::cleanUp(keep);
}

// Follows the apply counter only; the progress of make is not reported here. The shared loads
// allow calls from another thread while the module is counting.
int rSyncWrapper::getProgress() const {
  return CounterProgress(LoadShared(pvt_applyCounter), LoadShared(pvt_total));
}

bool rSyncWrapper::isLoaded() const { return pvt_loaded; }

// The same code stands for a missing module and for one without the required entries.
int rSyncWrapper::getLoadError() const { return RESULT_RSYNC_NOT_LOADED; }

// The module's results are passed on unchanged as library result codes, so they must already use
// that numbering.
int rSyncWrapper::translateResult(int result) const { return result; }

}  // namespace pnxdiff
