// The third engine's module ("bdiff"), done with zstd's patch-from mode: a diff
// is a zstd frame whose window starts with the whole source file as a referenced
// prefix, compressed with long-distance matching. `zstd -d --patch-from=SOURCE`
// reads the same files.
// The frame header and the decoder's size estimate are in zstd's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Diff/Engines/EngineEntries.h"
#include "Diff/Engines/ModuleSupport.h"

namespace pnxdiff::engines {
namespace {

constexpr int kDone = 0;
constexpr int kIoError = 100;
// Codes chosen to keep their meaning through the wrapper's translation.
constexpr int kOutOfMemory = 206;
constexpr int kBadInput = 300;
constexpr int kDefaultLevel = 3;
constexpr std::size_t kChunk = 1024 * 1024;

// Files that cannot be opened: 100 + the error number where it fits the
// wrapper's "error opening some file" range (101..112), else plain I/O error;
// a full disk has a code of its own.
int OpenFailureCode(int error) {
  if (IsDiskFull(error)) return kDeltaMaxDiskFull;
  return error > 0 && error <= 12 ? 100 + error : kIoError;
}

// A write that failed (errno tells why), or a closing flush that failed.
int WriteFailureCode(int error) { return IsDiskFull(error) ? kDeltaMaxDiskFull : kIoError; }

int FromZstdError(std::size_t rc) {
  return ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation ? kOutOfMemory : kBadInput;
}

// Reports stages and progress through the caller's callbacks: at each whole
// percent, and while a percent takes long, every kProgressInterval, so that
// the caller can stop a long run in time.
class Reporter {
 public:
  Reporter(DeltaMaxProgressFn progress, DeltaMaxMessageFn message, void* context)
      : pvt_progress(progress), pvt_message(message), pvt_context(context) {}

  void Stage(int code) const {
    if (pvt_message) pvt_message(code, pvt_context);
  }
  // False when the caller asks to stop.
  bool Progress(std::uint64_t done, std::uint64_t total) {
    if (!pvt_progress) return true;
    const double percent = total == 0 ? 100.0 : static_cast<double>(done) * 100.0 / static_cast<double>(total);
    const int whole = static_cast<int>(percent);
    const auto now = std::chrono::steady_clock::now();
    if (whole == pvt_lastWhole && now - pvt_lastCall < kProgressInterval) return true;
    pvt_lastWhole = whole;
    pvt_lastCall = now;
    return pvt_progress(static_cast<double>(whole), pvt_context);
  }

 private:
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  DeltaMaxProgressFn pvt_progress;
  DeltaMaxMessageFn pvt_message;
  void* pvt_context;
  int pvt_lastWhole = -1;
  std::chrono::steady_clock::time_point pvt_lastCall{};
};

// The whole of a file in memory, uninitialised before the read.
struct Loaded {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// 0, or the result code of the failure.
int LoadWhole(std::FILE* file, Loaded& loaded) {
  if (std::fseek(file, 0, SEEK_END) != 0) return kIoError;
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return kIoError;
  loaded.size = static_cast<std::size_t>(size);
  loaded.bytes.reset(new (std::nothrow) char[loaded.size ? loaded.size : 1]);
  if (!loaded.bytes) return kOutOfMemory;
  if (loaded.size && std::fread(loaded.bytes.get(), 1, loaded.size, file) != loaded.size) return kIoError;
  return kDone;
}

// The source file, read whole: 0, or the result code of the failure.
int LoadSource(const wchar_t* path, Loaded& loaded) {
  StdFile file;
  if (const int e = file.Open(path, "rb")) return OpenFailureCode(e);
  return LoadWhole(file.Get(), loaded);
}

std::uint64_t FileSize(std::FILE* file) {
  const long here = std::ftell(file);
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

int FlushOutput(StdFile& file) {
  const int error = file.Close();
  return error ? WriteFailureCode(error) : kDone;
}

// A window that reaches from the end of the target back to the start of the
// source, so that any part of the source can be referenced.
int WindowLogFor(std::uint64_t sourceSize, std::uint64_t targetSize) {
  const std::uint64_t reach = sourceSize + targetSize;
  int log = 0;
  while (log < 63 && (std::uint64_t{1} << log) < reach) ++log;
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  if (log < bounds.lowerBound) log = bounds.lowerBound;
  if (log > bounds.upperBound) log = bounds.upperBound;
  return log;
}

// The first frame's header, read from the diff's start; the file is left at its
// start. 0, or the code of a diff that cannot be read or holds no frame header.
int ReadFrameHeader(std::FILE* diff, ZSTD_frameHeader& header) {
  unsigned char bytes[ZSTD_FRAMEHEADERSIZE_MAX];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, diff);
  if (std::ferror(diff) || std::fseek(diff, 0, SEEK_SET) != 0) return kIoError;
  // Non-zero without an error: the file ends inside the header.
  if (ZSTD_getFrameHeader(&header, bytes, got) != 0 || header.frameType != ZSTD_frame) return kBadInput;
  return kDone;
}

// The largest window a frame rebuilding a file from this source may ask for: the
// one the encoder gives these two files (WindowLogFor). A frame that does not say
// how large its file is may ask for any window the decoder takes.
int WindowLogLimit(std::uint64_t sourceSize, const ZSTD_frameHeader& header) {
  if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN)
    return ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound;
  return WindowLogFor(sourceSize, header.frameContentSize);
}

// 0, or kBadInput when the frame asks for a window the two files do not need: a
// damaged diff, which must not make the decoder hold gigabytes.
int CheckWindow(std::uint64_t sourceSize, const ZSTD_frameHeader& header) {
  return header.windowSize > (std::uint64_t{1} << WindowLogLimit(sourceSize, header)) ? kBadInput : kDone;
}

// What the decode holds at once: the whole source, the decoder with its window
// (never more than the rebuilt file) and the two file buffers.
std::uint64_t DecodeMemory(std::uint64_t sourceSize, const ZSTD_frameHeader& header) {
  std::uint64_t window = header.windowSize;
  if (header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && header.frameContentSize < window)
    window = header.frameContentSize;
  const std::size_t input = ZSTD_DStreamInSize() > kChunk ? ZSTD_DStreamInSize() : kChunk;
  const std::size_t output = ZSTD_DStreamOutSize() > kChunk ? ZSTD_DStreamOutSize() : kChunk;
  return sourceSize + ZSTD_estimateDStreamSize(static_cast<std::size_t>(window)) + input + output;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

}  // namespace

PNXDIFF_ENGINE_ENTRY void DeltaMAXInitDecodeOptions(DeltaMaxDecodeOptions* options) {
  if (!options) return;
  *options = DeltaMaxDecodeOptions{sizeof(DeltaMaxDecodeOptions), nullptr, nullptr, nullptr};
}

PNXDIFF_ENGINE_ENTRY void DeltaMAXInitEncodeOptions(DeltaMaxEncodeOptions* options) {
  if (!options) return;
  *options = DeltaMaxEncodeOptions{sizeof(DeltaMaxEncodeOptions), nullptr, nullptr, nullptr, kDefaultLevel};
}

PNXDIFF_ENGINE_ENTRY int DeltaMAXDecode(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                        const DeltaMaxDecodeOptions* options) {
  if (!options || options->size != sizeof(DeltaMaxDecodeOptions)) return kBadInput;
  Reporter report(options->progress, options->message, options->context);
  report.Stage(DELTAMAX_MSG_DECODE_PREPARING);
  report.Stage(DELTAMAX_MSG_DECODE_OPENING_FILES);
  report.Stage(DELTAMAX_MSG_DECODE_PRELOADING_SOURCE);
  StdFile sourceFile;
  if (const int e = sourceFile.Open(source, "rb")) return OpenFailureCode(e);
  StdFile diffFile;
  StdFile targetFile;
  if (const int e = diffFile.Open(diff, "rb")) return OpenFailureCode(e);
  const std::uint64_t diffSize = FileSize(diffFile.Get());
  ZSTD_frameHeader header{};
  if (const int r = ReadFrameHeader(diffFile.Get(), header)) return r;
  const std::uint64_t sourceSize = FileSize(sourceFile.Get());
  if (const int r = CheckWindow(sourceSize, header)) return r;
  Loaded basis;
  if (const int r = LoadWhole(sourceFile.Get(), basis)) return r;
  sourceFile.Close();

  report.Stage(DELTAMAX_MSG_DECODE_ALLOCATING_MEMORY);
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return kOutOfMemory;
  // Later frames are held to the first one's limit.
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, WindowLogLimit(sourceSize, header));
  if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), basis.bytes.get(), basis.size))) return kOutOfMemory;
  std::vector<char> input(ZSTD_DStreamInSize() > kChunk ? ZSTD_DStreamInSize() : kChunk);
  std::vector<char> output(ZSTD_DStreamOutSize() > kChunk ? ZSTD_DStreamOutSize() : kChunk);

  report.Stage(DELTAMAX_MSG_DECODE_READING_HEADER);
  if (const int e = targetFile.Open(target, "wb")) return OpenFailureCode(e);
  report.Stage(DELTAMAX_MSG_DECODE_DECODING);
  std::uint64_t consumed = 0;
  std::size_t lastResult = 1;  // non-zero: a frame is still open
  bool anyInput = false;
  for (;;) {
    const std::size_t got = std::fread(input.data(), 1, input.size(), diffFile.Get());
    if (got == 0) {
      if (std::ferror(diffFile.Get())) return kIoError;
      break;
    }
    anyInput = true;
    ZSTD_inBuffer in{input.data(), got, 0};
    while (in.pos < in.size) {
      // Each further frame of a multi-frame diff starts again from the source.
      if (lastResult == 0 &&
          ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), basis.bytes.get(), basis.size)))
        return kOutOfMemory;
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      lastResult = ZSTD_decompressStream(dctx.get(), &out, &in);
      if (ZSTD_isError(lastResult)) return FromZstdError(lastResult);
      if (out.pos > 0 && std::fwrite(output.data(), 1, out.pos, targetFile.Get()) != out.pos)
        return WriteFailureCode(errno);
      if (!report.Progress(consumed + in.pos, diffSize)) return kDeltaMaxAborted;
    }
    consumed += got;
  }
  // Flush what the decoder still holds for a frame whose input is complete.
  for (;;) {
    if (!anyInput || lastResult == 0) break;
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    lastResult = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(lastResult)) return FromZstdError(lastResult);
    if (out.pos > 0 && std::fwrite(output.data(), 1, out.pos, targetFile.Get()) != out.pos)
      return WriteFailureCode(errno);
    if (out.pos == 0) break;
  }
  if (!anyInput || lastResult != 0) return kBadInput;  // empty, or the last frame is cut short
  if (const int r = FlushOutput(targetFile)) return r;
  report.Stage(DELTAMAX_MSG_DECODE_TARGET_CREATED);
  report.Stage(DELTAMAX_MSG_DECODE_DEALLOCATING_MEMORY);
  report.Stage(DELTAMAX_MSG_DECODE_DONE);
  return kDone;
}

PNXDIFF_ENGINE_ENTRY int DeltaMAXDecodeNeeds(const wchar_t* source, const wchar_t* diff, DeltaMaxDecodeNeeds* needs) {
  if (!needs || needs->size != sizeof(DeltaMaxDecodeNeeds)) return kBadInput;
  StdFile sourceFile;
  if (const int e = sourceFile.Open(source, "rb")) return OpenFailureCode(e);
  StdFile diffFile;
  if (const int e = diffFile.Open(diff, "rb")) return OpenFailureCode(e);
  ZSTD_frameHeader header{};
  if (const int r = ReadFrameHeader(diffFile.Get(), header)) return r;
  const std::uint64_t sourceSize = FileSize(sourceFile.Get());
  if (const int r = CheckWindow(sourceSize, header)) return r;
  needs->memory = DecodeMemory(sourceSize, header);
  needs->resultKnown = header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN ? 1 : 0;
  needs->resultSize = needs->resultKnown ? header.frameContentSize : 0;
  return kDone;
}

PNXDIFF_ENGINE_ENTRY int DeltaMAXEncode(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                        const DeltaMaxEncodeOptions* options) {
  if (!options || options->size != sizeof(DeltaMaxEncodeOptions)) return kBadInput;
  Reporter report(options->progress, options->message, options->context);
  report.Stage(DELTAMAX_MSG_ENCODE_ALL_START);
  report.Stage(DELTAMAX_MSG_ENCODE_PASS_START);
  report.Stage(DELTAMAX_MSG_ENCODE_OPENING_FILES);
  report.Stage(DELTAMAX_MSG_ENCODE_PRELOADING_SOURCE_FILE);
  Loaded basis;
  if (const int r = LoadSource(source, basis)) return r;
  StdFile targetFile;
  StdFile diffFile;
  if (const int e = targetFile.Open(target, "rb")) return OpenFailureCode(e);
  const std::uint64_t targetSize = FileSize(targetFile.Get());

  report.Stage(DELTAMAX_MSG_ENCODE_ALLOCATING_MEMORY);
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return kOutOfMemory;
  ZSTD_CCtx* c = cctx.get();
  const int level = options->level >= 1 && options->level <= ZSTD_maxCLevel() ? options->level : kDefaultLevel;
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WindowLogFor(basis.size, targetSize));
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setPledgedSrcSize(c, targetSize);
  if (ZSTD_isError(ZSTD_CCtx_refPrefix(c, basis.bytes.get(), basis.size))) return kOutOfMemory;

  if (const int e = diffFile.Open(diff, "wb")) return OpenFailureCode(e);
  report.Stage(DELTAMAX_MSG_ENCODE_DIFFERENCING);
  std::vector<char> input(kChunk);
  std::vector<char> output(ZSTD_CStreamOutSize() > kChunk ? ZSTD_CStreamOutSize() : kChunk);
  std::uint64_t read = 0;
  for (;;) {
    const std::size_t got = std::fread(input.data(), 1, input.size(), targetFile.Get());
    if (got < input.size() && std::ferror(targetFile.Get())) return kIoError;
    read += got;
    const bool last = got < input.size();
    ZSTD_inBuffer in{input.data(), got, 0};
    for (;;) {
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      const std::size_t rc = ZSTD_compressStream2(c, &out, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(rc)) return FromZstdError(rc);
      if (out.pos > 0 && std::fwrite(output.data(), 1, out.pos, diffFile.Get()) != out.pos)
        return WriteFailureCode(errno);
      if (!report.Progress(read - got + in.pos, targetSize)) return kDeltaMaxAborted;
      if (last ? rc == 0 : in.pos == in.size) break;
    }
    if (last) break;
  }
  report.Stage(DELTAMAX_MSG_ENCODE_WRITING_DATA);
  if (const int r = FlushOutput(diffFile)) return r;
  report.Stage(DELTAMAX_MSG_ENCODE_DIFF_FILE_CREATED);
  report.Stage(DELTAMAX_MSG_ENCODE_DEALLOCATING_MEMORY);
  report.Stage(DELTAMAX_MSG_ENCODE_PASS_DONE);
  report.Stage(DELTAMAX_MSG_ENCODE_DONE);
  return kDone;
}

}  // namespace pnxdiff::engines
