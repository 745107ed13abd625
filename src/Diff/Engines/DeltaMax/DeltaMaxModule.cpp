// The third engine's module ("bdiff"), done with zstd's patch-from mode: a diff
// is a zstd frame whose window starts with the whole source file as a referenced
// prefix, compressed with long-distance matching. `zstd -d --patch-from=SOURCE`
// reads the same files.
// The frame header and the decoder's size estimate are in zstd's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Diff/Engines/EngineEntries.h"
#include "Diff/Engines/ModuleSupport.h"

namespace pnxdiff::engines {
namespace {

constexpr int kDone = 0;
constexpr int kIoError = 100;
// Codes chosen to keep their meaning through the wrapper's translation.
constexpr int kOutOfMemory = 206;
constexpr int kBadInput = kDeltaMaxBadInput;
constexpr int kBadWindow = kDeltaMaxBadWindow;
constexpr int kBeyondDeclared = kDeltaMaxBeyondDeclared;
constexpr int kCutOff = kDeltaMaxCutOff;
constexpr int kDefaultLevel = 3;
constexpr std::size_t kChunk = 1024 * 1024;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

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
  const std::uint64_t reach = SaturatingAdd(sourceSize, targetSize);
  int log = 0;
  while (log < 63 && (std::uint64_t{1} << log) < reach) ++log;
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  if (log < bounds.lowerBound) log = bounds.lowerBound;
  if (log > bounds.upperBound) log = bounds.upperBound;
  return log;
}

// The sizes of a block header and of a frame's closing checksum (RFC 8878).
constexpr std::uint64_t kBlockHeaderSize = 3;
constexpr std::uint64_t kChecksumSize = 4;

// One frame of a diff, as its header and its block headers give it.
struct Frame {
  ZSTD_frameHeader header{};
  // The most the frame rebuilds: the size its header declares, or else what its
  // blocks hold (a raw or RLE block its own size, a compressed one the block maximum).
  std::uint64_t bound = 0;
  std::uint64_t start = 0;  // where it begins in the file
  std::uint64_t end = 0;    // where the next one begins

  bool Declared() const {
    return header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN;
  }
};

// Reads the frames of a diff one after the other from their headers and block
// headers alone, seeking over the blocks' data: nothing is decoded or held. zstd's
// own frame-size functions need the whole frame in memory, which a diff of
// gigabytes must not take.
class FrameWalker {
 public:
  FrameWalker(std::FILE* file, std::uint64_t size) : pvt_file(file), pvt_size(size) {}

  // kDone with the next frame, or with ended set after the last one; else the code
  // of a frame that is damaged or cut off.
  int Next(Frame& frame, bool& ended) {
    ended = pvt_at >= pvt_size;
    if (ended) return kDone;
    frame = Frame{};
    frame.start = pvt_at;
    unsigned char head[ZSTD_FRAMEHEADERSIZE_MAX];
    std::size_t got = 0;
    if (const int r = pvt_Read(pvt_at, head, sizeof head, got)) return r;
    const std::size_t rc = ZSTD_getFrameHeader(&frame.header, head, got);
    if (ZSTD_isError(rc)) return kBadInput;
    if (rc != 0) return kCutOff;  // the file ends inside the header
    if (frame.header.frameType == ZSTD_skippableFrame) {
      // Its content size is that of the bytes it skips; it rebuilds nothing.
      const std::uint64_t at = pvt_at + ZSTD_SKIPPABLEHEADERSIZE;
      if (frame.header.frameContentSize > pvt_size - at) return kCutOff;
      pvt_at = frame.end = at + frame.header.frameContentSize;
      return kDone;
    }
    std::uint64_t at = pvt_at + frame.header.headerSize;
    std::uint64_t blocks = 0;
    for (bool last = false; !last;) {
      unsigned char bytes[kBlockHeaderSize];
      if (const int r = pvt_Read(at, bytes, sizeof bytes, got)) return r;
      if (got < sizeof bytes) return kCutOff;
      const std::uint32_t word = bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
      last = (word & 1u) != 0;
      const std::uint32_t type = (word >> 1) & 3u;  // 0 raw, 1 RLE, 2 compressed, 3 reserved
      const std::uint32_t size = word >> 3;
      if (type == 3 || (type != 2 && size > frame.header.blockSizeMax)) return kBadInput;
      at += kBlockHeaderSize;
      const std::uint64_t data = type == 1 ? 1 : size;  // RLE: one byte, repeated size times
      if (data > pvt_size - at) return kCutOff;
      at += data;
      blocks = SaturatingAdd(blocks, type == 2 ? frame.header.blockSizeMax : size);
    }
    if (frame.header.checksumFlag != 0) {
      if (kChecksumSize > pvt_size - at) return kCutOff;
      at += kChecksumSize;
    }
    frame.bound = blocks;
    if (frame.Declared()) {
      // Blocks that cannot hold what the header declares.
      if (frame.header.frameContentSize > blocks) return kBadInput;
      frame.bound = frame.header.frameContentSize;
    }
    pvt_at = frame.end = at;
    return kDone;
  }

 private:
  // Up to count bytes from offset at; got tells how many the file had.
  int pvt_Read(std::uint64_t at, unsigned char* bytes, std::size_t count, std::size_t& got) const {
    got = 0;
    if (at >= pvt_size) return kDone;
    if (std::fseek(pvt_file, static_cast<long>(at), SEEK_SET) != 0) return kIoError;
    got = std::fread(bytes, 1, count, pvt_file);
    return std::ferror(pvt_file) ? kIoError : kDone;
  }

  std::FILE* pvt_file;
  std::uint64_t pvt_size;
  std::uint64_t pvt_at = 0;
};

// The largest window a frame rebuilding a file from this source may ask for: the
// one the encoder gives these two files (WindowLogFor). A frame that does not say
// how large its file is may ask for any window the decoder takes.
int WindowLogLimit(std::uint64_t sourceSize, const Frame& frame) {
  if (!frame.Declared()) return ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound;
  return WindowLogFor(sourceSize, frame.header.frameContentSize);
}

// 0, or kBadWindow when the frame asks for a window the two files do not need: a
// damaged diff, which must not make the decoder hold gigabytes.
int CheckWindow(std::uint64_t sourceSize, const Frame& frame) {
  return frame.header.windowSize > (std::uint64_t{1} << WindowLogLimit(sourceSize, frame)) ? kBadWindow : kDone;
}

// What the frames of a diff ask for together.
struct FrameTotals {
  std::uint64_t content = 0;     // the most they rebuild
  std::uint64_t window = 0;      // the largest window a frame fills (never more than it rebuilds)
  std::uint64_t windowSize = 0;  // the largest window a frame's header asks for
  bool allDeclared = true;       // every frame declares its size
};

// Walks every frame of the diff, each checked: 0 with the totals, or the code of the
// first frame that is damaged, cut off or asks for a window beyond what it needs.
int ReadFrames(std::FILE* diff, std::uint64_t diffSize, std::uint64_t sourceSize, FrameTotals& totals) {
  FrameWalker walker(diff, diffSize);
  for (std::uint64_t count = 0;; ++count) {
    Frame frame;
    bool ended = false;
    if (const int r = walker.Next(frame, ended)) return r;
    if (ended) return count == 0 ? kBadInput : kDone;
    // A diff starts with a frame that rebuilds something; skippable frames may follow.
    if (frame.header.frameType != ZSTD_frame) {
      if (count == 0) return kBadInput;
      continue;
    }
    if (const int r = CheckWindow(sourceSize, frame)) return r;
    totals.content = SaturatingAdd(totals.content, frame.bound);
    totals.window = std::max(totals.window, std::min<std::uint64_t>(frame.header.windowSize, frame.bound));
    totals.windowSize = std::max<std::uint64_t>(totals.windowSize, frame.header.windowSize);
    totals.allDeclared = totals.allDeclared && frame.Declared();
  }
}

// The decoder's window limit that takes the largest window the frames ask for.
int WindowLogOf(std::uint64_t windowSize) {
  const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  int log = bounds.lowerBound;
  while (log < bounds.upperBound && (std::uint64_t{1} << log) < windowSize) ++log;
  return log;
}

// What the decode holds at once: the whole source, the decoder with the largest
// window a frame fills and the two file buffers.
std::uint64_t DecodeMemory(std::uint64_t sourceSize, const FrameTotals& totals) {
  const std::size_t input = ZSTD_DStreamInSize() > kChunk ? ZSTD_DStreamInSize() : kChunk;
  const std::size_t output = ZSTD_DStreamOutSize() > kChunk ? ZSTD_DStreamOutSize() : kChunk;
  return sourceSize + ZSTD_estimateDStreamSize(static_cast<std::size_t>(totals.window)) + input + output;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Whether a frame that declares its size, and that zstd refused, rebuilds more than
// it declares (zstd checks a frame against its declared size itself and tells only
// that the data is damaged). The frame is decoded again on its own, its header
// without the size, and what it rebuilds is counted, and dropped, until it passes
// the declaration or the frame ends.
bool RebuildsBeyondDeclared(std::FILE* diff, const Frame& frame, const Loaded& basis) {
  unsigned char head[ZSTD_FRAMEHEADERSIZE_MAX];
  const std::size_t headerSize = frame.header.headerSize;
  if (headerSize > sizeof head || std::fseek(diff, static_cast<long>(frame.start), SEEK_SET) != 0 ||
      std::fread(head, 1, headerSize, diff) != headerSize)
    return false;
  // The magic number, the descriptor without the size (and not single-segment), a
  // window descriptor (a single-segment frame's window is its declared size), the
  // dictionary id.
  const unsigned char descriptor = head[4];
  const bool singleSegment = (descriptor & 0x20u) != 0;
  const unsigned dictFlag = descriptor & 0x03u;
  const std::size_t dictBytes = dictFlag == 0 ? 0 : dictFlag == 3 ? 4 : dictFlag;
  const int windowLog = WindowLogOf(frame.header.windowSize);
  std::string sizeless(reinterpret_cast<const char*>(head), 4);
  sizeless += static_cast<char>(descriptor & 0x07u);
  sizeless += static_cast<char>(singleSegment ? (windowLog - 10) << 3 : head[5]);
  sizeless.append(reinterpret_cast<const char*>(head) + 5 + (singleSegment ? 0 : 1), dictBytes);

  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx || ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, windowLog)) ||
      ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), basis.bytes.get(), basis.size)))
    return false;
  std::vector<char> input(kChunk);
  std::vector<char> output(ZSTD_DStreamOutSize());
  std::uint64_t rebuilt = 0;
  std::uint64_t left = frame.end - frame.start - headerSize;
  std::string pending = sizeless;
  for (;;) {
    ZSTD_inBuffer in{pending.data(), pending.size(), 0};
    while (in.pos < in.size || in.size == 0) {
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      const std::size_t rc = ZSTD_decompressStream(dctx.get(), &out, &in);
      rebuilt += out.pos;
      if (rebuilt > frame.header.frameContentSize) return true;
      if (ZSTD_isError(rc) || rc == 0 || (in.size == 0 && out.pos == 0)) return false;
    }
    if (left == 0) {
      // What the decoder still holds once the frame's input is all in.
      pending.clear();
      continue;
    }
    pending.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size())));
    if (std::fread(pending.data(), 1, pending.size(), diff) != pending.size()) return false;
    left -= pending.size();
  }
}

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
  return DeltaMAXDecodeWithSum(source, target, diff, options, nullptr);
}

PNXDIFF_ENGINE_ENTRY int DeltaMAXDecodeWithSum(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                               const DeltaMaxDecodeOptions* options, std::uint32_t* sum) {
  if (!options || options->size != sizeof(DeltaMaxDecodeOptions)) return kBadInput;
  if (sum) *sum = kEmptyAdler32;
  Reporter report(options->progress, options->message, options->context);
  report.Stage(DELTAMAX_MSG_DECODE_PREPARING);
  report.Stage(DELTAMAX_MSG_DECODE_OPENING_FILES);
  report.Stage(DELTAMAX_MSG_DECODE_PRELOADING_SOURCE);
  StdFile sourceFile;
  if (const int e = sourceFile.Open(source, "rb")) return OpenFailureCode(e);
  StdFile diffFile;
  StdFile headerFile;  // the frames' headers, read beside the decode
  StdFile targetFile;
  if (const int e = diffFile.Open(diff, "rb")) return OpenFailureCode(e);
  if (const int e = headerFile.Open(diff, "rb")) return OpenFailureCode(e);
  const std::uint64_t diffSize = FileSize(diffFile.Get());
  const std::uint64_t sourceSize = FileSize(sourceFile.Get());
  // Every frame is checked before anything is written.
  FrameTotals totals;
  if (const int r = ReadFrames(headerFile.Get(), diffSize, sourceSize, totals)) return r;
  Loaded basis;
  if (const int r = LoadWhole(sourceFile.Get(), basis)) return r;
  sourceFile.Close();

  report.Stage(DELTAMAX_MSG_DECODE_ALLOCATING_MEMORY);
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return kOutOfMemory;
  // No frame gets a larger window than the largest that the walk let through.
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, WindowLogOf(totals.windowSize));
  if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), basis.bytes.get(), basis.size))) return kOutOfMemory;
  std::vector<char> input(ZSTD_DStreamInSize() > kChunk ? ZSTD_DStreamInSize() : kChunk);
  std::vector<char> output(ZSTD_DStreamOutSize() > kChunk ? ZSTD_DStreamOutSize() : kChunk);

  report.Stage(DELTAMAX_MSG_DECODE_READING_HEADER);
  if (const int e = targetFile.Open(target, "wb")) return OpenFailureCode(e);
  report.Stage(DELTAMAX_MSG_DECODE_DECODING);
  // Each frame rebuilds no more than its header (or its blocks) declare: the walk
  // goes along with the decode, a frame ahead of what it writes.
  FrameWalker frames(headerFile.Get(), diffSize);
  Frame frame;
  bool ended = false;
  if (const int r = frames.Next(frame, ended)) return r;
  std::uint64_t inFrame = 0;
  std::size_t lastResult = 1;  // non-zero: a frame is still open
  // Writes what one step of the decoder gave; at a frame's end, takes the next frame.
  const auto take = [&](const ZSTD_outBuffer& out) -> int {
    if (out.pos > frame.bound - inFrame) return kBeyondDeclared;
    inFrame += out.pos;
    if (!WriteSummed(targetFile.Get(), output.data(), out.pos, sum)) return WriteFailureCode(errno);
    if (lastResult != 0) return kDone;
    inFrame = 0;
    if (const int r = frames.Next(frame, ended)) return r;
    if (ended) frame = Frame{};  // nothing more may come
    return kDone;
  };
  // What zstd refused in a frame that declares its size may be content beyond it.
  const auto refused = [&](std::size_t rc) -> int {
    const int code = FromZstdError(rc);
    if (code != kBadInput || !frame.Declared()) return code;
    dctx.reset();  // the decode is over: its window goes before the frame is looked at again
    return RebuildsBeyondDeclared(headerFile.Get(), frame, basis) ? kBeyondDeclared : code;
  };
  std::uint64_t consumed = 0;
  for (;;) {
    const std::size_t got = std::fread(input.data(), 1, input.size(), diffFile.Get());
    if (got == 0) {
      if (std::ferror(diffFile.Get())) return kIoError;
      break;
    }
    ZSTD_inBuffer in{input.data(), got, 0};
    while (in.pos < in.size) {
      // Each further frame of a multi-frame diff starts again from the source.
      if (lastResult == 0 &&
          ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), basis.bytes.get(), basis.size)))
        return kOutOfMemory;
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      lastResult = ZSTD_decompressStream(dctx.get(), &out, &in);
      if (ZSTD_isError(lastResult)) return refused(lastResult);
      if (const int r = take(out)) return r;
      if (!report.Progress(consumed + in.pos, diffSize)) return kDeltaMaxAborted;
    }
    consumed += got;
  }
  // Flush what the decoder still holds for a frame whose input is complete.
  while (lastResult != 0) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    lastResult = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(lastResult)) return refused(lastResult);
    if (const int r = take(out)) return r;
    if (out.pos == 0) break;
  }
  if (lastResult != 0) return kCutOff;  // the last frame is cut short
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
  const std::uint64_t sourceSize = FileSize(sourceFile.Get());
  FrameTotals totals;
  if (const int r = ReadFrames(diffFile.Get(), FileSize(diffFile.Get()), sourceSize, totals)) return r;
  needs->memory = DecodeMemory(sourceSize, totals);
  needs->resultSize = totals.content;
  needs->resultKnown = totals.allDeclared ? 1 : 2;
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
