/*
 * Wraps a C stream for the engine modules and turns errno values into the diff library's result
 * codes, testing for a full disk first.
 */
#include "Diff/Engines/ModuleSupport.h"

#include <zlib.h>

#include <cerrno>

#include "Platform/Text.h"

namespace pnxdiff::engines {

int StdFile::Open(const wchar_t* path, const char* mode) {
  Close();
  if (!path) return EINVAL;
  pvt_file = std::fopen(qx::platform::ToSystemBytes(path).c_str(), mode);
  return pvt_file ? 0 : errno;
}

int StdFile::Close() {
  if (!pvt_file) return 0;
  const int rc = std::fclose(pvt_file);
  pvt_file = nullptr;
  return rc == 0 ? 0 : errno;
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

int OpenFailure(int base, int error) {
  if (IsDiskFull(error)) return 512;
  // With base 200, ENOENT (2) gives 202; a number of 100 or more would run into the next base's
  // range.
  return error > 0 && error < 100 ? base + error : 100;
}

int WriteFailure(int error) { return IsDiskFull(error) ? 512 : 100; }

bool WriteSummed(std::FILE* file, const void* data, std::size_t size, std::uint32_t* sum) {
  if (size == 0) return true;
  if (sum) *sum = static_cast<std::uint32_t>(adler32_z(*sum, static_cast<const Bytef*>(data), size));
  return std::fwrite(data, 1, size, file) == size;
}

}  // namespace pnxdiff::engines
