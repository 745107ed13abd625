/*
 * Feeds a file to zlib one chunk at a time and returns the running sum with a status; nothing is
 * thrown for a bad argument or a failed read. The sum and byte count belong to one call, while the
 * read buffer stays with the thread.
 */
#include "Base/qxChecksum.h"

#include <zlib.h>

#include <memory>

#include "Platform/File.h"

namespace qx::utils {

FileChecksum GetFileChecksum(const wchar_t* path, std::int32_t type, std::uint32_t chunkMiB,
                             const CHECKSUM_CALLBACK& callback) {
  FileChecksum result;
  // The untouched result already says BAD_ARGUMENT, so a null path is reported that way too.
  if (!path || (type != CHECKSUM_ADLER32 && type != CHECKSUM_CRC32) || chunkMiB == 0) return result;
  platform::File file = platform::File::Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting);
  if (!file) {
    result.status = FileChecksum::OPEN_FAILED;
    return result;
  }
  std::uint64_t total = 0;
  if (!file.Size(&total)) {
    result.status = FileChecksum::READ_FAILED;
    return result;
  }
  const std::size_t chunk = static_cast<std::size_t>(chunkMiB) << 20;
  // One buffer per thread, kept: a fresh block for every file costs more than the
  // sum itself when the files are many and in the page cache.
  thread_local std::unique_ptr<unsigned char[]> kept;
  thread_local std::size_t keptSize = 0;
  // The buffer only grows: after a call with 8 MiB chunks, one with 2 MiB reuses the larger block.
  if (keptSize < chunk) {
    kept.reset(new unsigned char[chunk]);
    keptSize = chunk;
  }
  unsigned char* const buffer = kept.get();
  // These calls give zlib's start values, 1 for Adler-32 and 0 for CRC-32, which are also the OK
  // results for an empty file.
  uLong sum = type == CHECKSUM_ADLER32 ? adler32(0L, Z_NULL, 0) : crc32(0L, Z_NULL, 0);
  std::uint64_t done = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(buffer, chunk, &got)) {
      result.status = FileChecksum::READ_FAILED;
      return result;
    }
    if (got == 0) break;
    sum = type == CHECKSUM_ADLER32 ? adler32_z(sum, buffer, got) : crc32_z(sum, buffer, got);
    done += got;
    if (callback) {
      const float fraction = total == 0 ? 1.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
      if (!callback(fraction)) {
        result.status = FileChecksum::CANCELLED;
        return result;
      }
    }
  }
  result.status = FileChecksum::OK;
  result.value = static_cast<std::uint32_t>(sum);
  return result;
}

}  // namespace qx::utils
