#pragma once
// Adler-32 and CRC-32 of a file, read in chunks with progress and cancellation.
#include <cstdint>
#include <functional>

namespace qx::utils {

enum CHECKSUM_TYPE : std::int32_t {
  CHECKSUM_ADLER32 = 0,
  CHECKSUM_CRC32 = 1,
};

// Gets the fraction done (0 to 1); returns false to stop.
using CHECKSUM_CALLBACK = std::function<bool(float fraction)>;

struct FileChecksum {
  enum Status {
    OK,
    BAD_ARGUMENT,  // unknown type or a chunk size of 0
    OPEN_FAILED,
    READ_FAILED,
    CANCELLED,
  };
  Status status = BAD_ARGUMENT;
  std::uint32_t value = 0;  // meaningful only when status is OK

  bool Ok() const { return status == OK; }
};

// The chunk in which the update and the integrity check read a game file's checksum.
inline constexpr std::uint32_t kGameFileChecksumChunkMiB = 2;

// A failure or a stop is reported in the status, never as a made-up sum. Each
// calling thread keeps one read buffer of the largest chunk size it asked for.
FileChecksum GetFileChecksum(const wchar_t* path, std::int32_t type, std::uint32_t chunkMiB,
                             const CHECKSUM_CALLBACK& callback = nullptr);

}  // namespace qx::utils
