#pragma once
// The entries of the two engine modules that the diff library loads at run time
// from its engine folder, shared by the library's wrappers and the modules.
// Paths are wide, zero-terminated texts held as the diff library's interface says
// (a byte of a name that is not UTF-8 kept as U+DC80 + the byte). Counters and flags passed by pointer are
// read and written atomically: the module runs on the caller's thread while
// another thread reads progress or sets the cancel flag.
#include <cstdint>
#include <type_traits>

#define PNXDIFF_ENGINE_ENTRY extern "C" __attribute__((visibility("default")))

namespace pnxdiff::engines {

// The rsync module, over librsync. Results are the diff library's result codes:
// 0 done, 1 cancelled, 100 I/O error, 200/300/400 + error number when the
// source, target or diff cannot be opened, 500..508 librsync's failures, 512 disk full.
inline constexpr const char* kApplyPatchEntry = "applyPatch";
inline constexpr const char* kMakePatchEntry = "makePatch";
// progress counts the bytes read from the diff and copied from the source.
using ApplyPatchFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                             std::int64_t* progress, int* cancel);
// Optional: applyPatch, with the Adler-32 (zlib's) of the target as written into *sum.
inline constexpr const char* kApplyPatchWithSumEntry = "applyPatchWithSum";
using ApplyPatchWithSumFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                    std::int64_t* progress, int* cancel, std::uint32_t* sum);
// progress counts the bytes read from the source and the target.
using MakePatchFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                            const wchar_t* signature, int blockLength, int strongSumLength,
                            std::int64_t* progress, int* cancel);

// The third engine's module. Its callbacks return false to stop the operation,
// which then returns kDeltaMaxAborted.
inline constexpr const char* kInitDecodeOptionsEntry = "DeltaMAXInitDecodeOptions";
inline constexpr const char* kInitEncodeOptionsEntry = "DeltaMAXInitEncodeOptions";
inline constexpr const char* kDecodeEntry = "DeltaMAXDecode";
inline constexpr const char* kEncodeEntry = "DeltaMAXEncode";
// Optional: a module without it still decodes, but cannot tell what a decode needs.
inline constexpr const char* kDecodeNeedsEntry = "DeltaMAXDecodeNeeds";
// Optional: the decode, with the Adler-32 (zlib's) of the target as written into *sum.
inline constexpr const char* kDecodeWithSumEntry = "DeltaMAXDecodeWithSum";

inline constexpr int kDeltaMaxAborted = -2;
// The target (or the diff) could not be written: the disk is full.
inline constexpr int kDeltaMaxDiskFull = -3;
// A damaged difference file, by what is wrong with it (the diff library reads every
// one of them as a stream of bad format).
inline constexpr int kDeltaMaxBadInput = 300;        // not a zstd frame, or its data is damaged
inline constexpr int kDeltaMaxBadWindow = 301;       // a frame asks for a window the two files do not need
inline constexpr int kDeltaMaxBeyondDeclared = 302;  // a frame rebuilds more than it declares
inline constexpr int kDeltaMaxCutOff = 303;          // the file ends inside a frame

// Stages the module reports through the message callback.
enum DeltaMaxMessage : int {
  DELTAMAX_MSG_ENCODE_ALL_START = 0,
  DELTAMAX_MSG_ENCODE_PASS_START = 1,
  DELTAMAX_MSG_ENCODE_OPENING_FILES = 2,
  DELTAMAX_MSG_ENCODE_ALLOCATING_MEMORY = 3,
  DELTAMAX_MSG_ENCODE_WRITING_DIFF_HEADER = 4,
  DELTAMAX_MSG_ENCODE_ENCODING_EMPTY_TARGET_FILE = 5,
  DELTAMAX_MSG_ENCODE_ENCODING_WHOLE_TARGET_FILE = 6,
  DELTAMAX_MSG_ENCODE_PRELOADING_SOURCE_FILE = 7,
  DELTAMAX_MSG_ENCODE_BUILDING_HASH_TABLE = 8,
  DELTAMAX_MSG_ENCODE_DIFFERENCING = 9,
  DELTAMAX_MSG_ENCODE_WRITING_DATA = 10,
  DELTAMAX_MSG_ENCODE_DIFF_FILE_CREATED = 11,
  DELTAMAX_MSG_ENCODE_DEALLOCATING_MEMORY = 12,
  DELTAMAX_MSG_ENCODE_PASS_DONE = 13,
  DELTAMAX_MSG_ENCODE_DONE = 14,
  DELTAMAX_MSG_DECODE_PREPARING = 15,
  DELTAMAX_MSG_DECODE_OPENING_FILES = 16,
  DELTAMAX_MSG_DECODE_READING_HEADER = 17,
  DELTAMAX_MSG_DECODE_PRESIZING_TARGET = 18,
  DELTAMAX_MSG_DECODE_ALLOCATING_MEMORY = 19,
  DELTAMAX_MSG_DECODE_PRELOADING_SOURCE = 20,
  DELTAMAX_MSG_DECODE_DECODING = 21,
  DELTAMAX_MSG_DECODE_TARGET_CREATED = 22,
  DELTAMAX_MSG_DECODE_DEALLOCATING_MEMORY = 23,
  DELTAMAX_MSG_DECODE_DONE = 24,
};

using DeltaMaxProgressFn = bool (*)(double percent, void* context);
using DeltaMaxMessageFn = bool (*)(int code, void* context);

struct DeltaMaxDecodeOptions {
  std::uint32_t size;  // of this record, for the module to check
  DeltaMaxProgressFn progress;
  DeltaMaxMessageFn message;
  void* context;
};

struct DeltaMaxEncodeOptions {
  std::uint32_t size;
  DeltaMaxProgressFn progress;
  DeltaMaxMessageFn message;
  void* context;
  int level;  // compression effort, 1..19
};

// What decoding a diff needs, from the headers of all its frames.
struct DeltaMaxDecodeNeeds {
  std::uint32_t size;          // of this record, for the module to check
  std::uint64_t memory;        // bytes held at once: the source, the largest window and the buffers
  std::uint64_t resultSize;    // bytes of the rebuilt file (at most), when resultKnown
  // 1 when every frame declares its size (resultSize is the rebuilt file's); 2 when
  // some do not, and resultSize counts what their blocks can hold at most.
  std::uint32_t resultKnown;
};

using InitDecodeOptionsFn = void (*)(DeltaMaxDecodeOptions* options);
using InitEncodeOptionsFn = void (*)(DeltaMaxEncodeOptions* options);
using DecodeFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                         const DeltaMaxDecodeOptions* options);
using EncodeFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                         const DeltaMaxEncodeOptions* options);
using DecodeWithSumFn = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                const DeltaMaxDecodeOptions* options, std::uint32_t* sum);
// 0, or the decode's own code for a source or diff that cannot be read, or a
// frame that is damaged, cut off or asks for more than the two files need.
using DecodeNeedsFn = int (*)(const wchar_t* source, const wchar_t* diff, DeltaMaxDecodeNeeds* needs);

// The entries themselves, as the modules define them; the library never links
// them but looks them up by name, and calls them through the types above.
PNXDIFF_ENGINE_ENTRY int applyPatch(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                    std::int64_t* progress, int* cancel);
PNXDIFF_ENGINE_ENTRY int applyPatchWithSum(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                           std::int64_t* progress, int* cancel, std::uint32_t* sum);
PNXDIFF_ENGINE_ENTRY int makePatch(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                   const wchar_t* signature, int blockLength, int strongSumLength,
                                   std::int64_t* progress, int* cancel);
PNXDIFF_ENGINE_ENTRY void DeltaMAXInitDecodeOptions(DeltaMaxDecodeOptions* options);
PNXDIFF_ENGINE_ENTRY void DeltaMAXInitEncodeOptions(DeltaMaxEncodeOptions* options);
PNXDIFF_ENGINE_ENTRY int DeltaMAXDecode(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                        const DeltaMaxDecodeOptions* options);
PNXDIFF_ENGINE_ENTRY int DeltaMAXDecodeWithSum(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                               const DeltaMaxDecodeOptions* options, std::uint32_t* sum);
PNXDIFF_ENGINE_ENTRY int DeltaMAXEncode(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                        const DeltaMaxEncodeOptions* options);
PNXDIFF_ENGINE_ENTRY int DeltaMAXDecodeNeeds(const wchar_t* source, const wchar_t* diff, DeltaMaxDecodeNeeds* needs);

static_assert(std::is_same_v<decltype(&applyPatch), ApplyPatchFn>);
static_assert(std::is_same_v<decltype(&applyPatchWithSum), ApplyPatchWithSumFn>);
static_assert(std::is_same_v<decltype(&makePatch), MakePatchFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXInitDecodeOptions), InitDecodeOptionsFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXInitEncodeOptions), InitEncodeOptionsFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXDecode), DecodeFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXDecodeWithSum), DecodeWithSumFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXEncode), EncodeFn>);
static_assert(std::is_same_v<decltype(&DeltaMAXDecodeNeeds), DecodeNeedsFn>);

}  // namespace pnxdiff::engines
