#pragma once
// The binary-difference library's exported interface. Outside parties (the
// launcher, modules) call through the class's virtual table, so the order of its
// operations, their signatures and the absence of a virtual destructor are fixed.
// Paths are wide texts as the launcher holds them: a byte of a file name that is
// not UTF-8 is the unit U+DC80 + that byte, and reaches the file system as that byte.
#include <cstdint>

#define PNXDIFF_EXPORT __attribute__((visibility("default")))

namespace pnxdiff {

// The class has virtual operations and no virtual destructor by design: the
// compiler's warning about that is off for this class alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class PNXDIFF_EXPORT pnxdiffInterface {
 public:
  pnxdiffInterface();
  pnxdiffInterface(const pnxdiffInterface& other);
  pnxdiffInterface& operator=(const pnxdiffInterface& other);

  // The folder that engine module file names are appended to, unchanged (give it
  // with its trailing separator). Empty: the folder of the library itself.
  virtual void setEngineFolder(const wchar_t* folder) = 0;
  // Makes diffBase + "." + the winning method (or + ".pnxfc" for a full copy).
  virtual int encode(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase, unsigned mode,
                     unsigned count, int verbosity, int threshold) = 0;
  virtual int encodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase) = 0;
  // Rebuilds target from source and the diff file, whose extension names the method.
  virtual int decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) = 0;
  virtual int decodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) = 0;
  // Callable from another thread while a decode runs; false when none runs.
  virtual bool getProgress(int* percent) = 0;
  virtual void cancel() = 0;
  // buffer null: *length = the text's length + 1. Else copies the text, never
  // more than *length characters with the terminator.
  virtual void getErrorText(int code, wchar_t* buffer, int* length) = 0;
};
#pragma GCC diagnostic pop

// What decoding a difference file needs, as its engine reads it from the file's
// own headers (getDecodeNeeds below). Plain data: outside parties fill in size.
struct DecodeNeeds {
  std::uint32_t size;         // of this record, set by the caller
  std::uint64_t memory;       // bytes the decode holds in memory at once
  std::uint64_t resultSize;   // bytes of the rebuilt file, when resultKnown
  // 1 when the difference file says how large the rebuilt file is; 2 when it says
  // how large it can be at most (resultSize is then that most); 0 when it cannot tell.
  std::uint32_t resultKnown;
};

// The Adler-32 (zlib's) of the file a decode rebuilt, summed as the engine wrote
// it (decodeWithChecksum below). Plain data: outside parties fill in size.
struct DecodeChecksum {
  std::uint32_t size;     // of this record, set by the caller
  std::uint32_t adler32;  // when known
  std::uint32_t known;    // 1 when the engine summed what it wrote; 0: the file must be read
};

inline constexpr int kMajorVersion = 7;
inline constexpr int kMinorVersion = 9;

// Result codes of every operation that runs an engine.
enum ResultCode : int {
  RESULT_SUCCESS = 0,
  RESULT_CANCELLED = 1,
  RESULT_FULL_COPY = -1,
  RESULT_IO_ERROR = 100,
  RESULT_OPEN_SOME_FILE = 100,    // + the C library's error number (1..99)
  RESULT_OPEN_SOURCE = 200,       // + the error number
  RESULT_OPEN_TARGET = 300,       // + the error number
  RESULT_OPEN_DIFF = 400,         // + the error number
  RESULT_BAD_SYNTAX = 500,
  RESULT_OUT_OF_MEMORY = 502,
  RESULT_INPUT_ENDED = 503,
  RESULT_BAD_MAGIC = 504,
  RESULT_UNIMPLEMENTED = 505,
  RESULT_CORRUPT = 506,
  RESULT_INTERNAL_ERROR = 507,
  RESULT_BLOCKED = 508,
  RESULT_UNKNOWN_METHOD = 509,
  RESULT_DELTAMAX_NOT_LOADED = 510,
  RESULT_RSYNC_NOT_LOADED = 511,
  RESULT_DISK_FULL = 512,
};

// The exported plain functions, as the loader resolves them.
using GetPnxdiffFn = pnxdiffInterface* (*)();
using ReleasePnxDiffFn = void (*)(pnxdiffInterface*);
using GetVersionFn = int (*)();
using GetValidDecodeExtListFn = const wchar_t** (*)(int* count);
using GetDecodeNeedsFn = int (*)(pnxdiffInterface* object, const wchar_t* source, const wchar_t* diff,
                                 DecodeNeeds* needs);
using GetDecodeFailureReasonFn = const wchar_t* (*)(pnxdiffInterface* object);
using DecodeWithChecksumFn = int (*)(pnxdiffInterface* object, const wchar_t* source, const wchar_t* target,
                                     const wchar_t* diff, DecodeChecksum* checksum);

}  // namespace pnxdiff

extern "C" {
PNXDIFF_EXPORT pnxdiff::pnxdiffInterface* getPnxdiff();
PNXDIFF_EXPORT void releasePnxDiff(pnxdiff::pnxdiffInterface* object);
PNXDIFF_EXPORT int getMajorVersion();
PNXDIFF_EXPORT int getMinorVersion();
// The table of decodable extensions (no terminating entry); lives as long as the process.
PNXDIFF_EXPORT const wchar_t** getValidDecodeExtList(int* count);
// What decoding diff (whose extension names the method) onto source needs, read
// from the difference file's header by the object's engine (object may be null:
// the engines of the library's own folder). 0 with *needs filled in; else the
// result code a decode of the file would end with (a damaged header, or one that
// asks for a window beyond what the two files need, as a damaged diff), or 505
// when the engine cannot tell. A separate entry: the class's layout stays as it is.
PNXDIFF_EXPORT int getDecodeNeeds(pnxdiff::pnxdiffInterface* object, const wchar_t* source, const wchar_t* diff,
                                  pnxdiff::DecodeNeeds* needs);
// What was wrong with the difference file of the object's last decode that failed,
// beyond what its result code tells (one code, 504 or 506, stands for several kinds of
// damage); an empty text when there is nothing more to say. The text lives until the
// object's next decode or its release. Also a separate entry.
PNXDIFF_EXPORT const wchar_t* getDecodeFailureReason(pnxdiff::pnxdiffInterface* object);
// object's decodeDefault, which also gives the Adler-32 of the rebuilt file where
// the method's engine writes it through the library (bdiff, the rdiff methods):
// *checksum filled in with known 1 when the decode succeeded. Elsewhere (xdelta3,
// a program of its own; a full copy, which is only renamed) known is 0 and the file
// must be read to be checked. The result is decodeDefault's; 500 for a record of
// another size. Also a separate entry.
PNXDIFF_EXPORT int decodeWithChecksum(pnxdiff::pnxdiffInterface* object, const wchar_t* source, const wchar_t* target,
                                      const wchar_t* diff, pnxdiff::DecodeChecksum* checksum);
}
