/*
 * Wraps file operations so that failures come back as return values and error numbers instead of
 * exceptions. Paths are converted to the system's bytes just before each call. RenameFile falls
 * back on CopyFileOver and DeleteFileIfPresent when a plain rename cannot work. DiffFileReader
 * measures the file once when opened and checks later reads and skips against that size.
 */
#include "Diff/Library/DiffFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/Text.h"

namespace pnxdiff {
namespace {

// A path's own bytes: a name that is not UTF-8 keeps them (see FromSystemBytes).
std::filesystem::path NativePath(const std::wstring& path) {
  return std::filesystem::path(qx::platform::ToSystemBytes(path));
}

}  // namespace

std::wstring GetExtension(const std::wstring& path) {
  // Only the last dot counts: "setup.tar.bdiff" gives "bdiff" here and "setup.tar" from
  // RemoveExtension.
  const auto dot = path.rfind(L'.');
  return dot == std::wstring::npos ? path : path.substr(dot + 1);
}

std::wstring RemoveExtension(const std::wstring& path) {
  const auto dot = path.rfind(L'.');
  return dot == std::wstring::npos ? path : path.substr(0, dot);
}

std::int64_t GetFileSize(const std::wstring& path) {
  using qx::platform::File;
  const File file = File::Open(path, File::Access::Read, File::Disposition::OpenExisting);
  std::uint64_t size = 0;
  // A failed size query also gives 0, so callers cannot tell it from an empty file.
  if (!file || !file.Size(&size)) return 0;
  return static_cast<std::int64_t>(size);
}

bool DeleteFileIfPresent(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::remove(NativePath(path), ec);
  // remove reports a missing file by its return value and not through ec, so testing ec alone
  // counts absence as success.
  return !ec;
}

bool CopyFileOver(const std::wstring& from, const std::wstring& to, int* error) {
  std::error_code ec;
  std::filesystem::copy_file(NativePath(from), NativePath(to), std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (!ec) return true;
  if (error) *error = ec.value();
  std::error_code ignored;
  // If from does not exist, the copy never began and whatever stands at to is left alone. A
  // separate error code keeps these steps from disturbing the copy's own.
  if (std::filesystem::exists(NativePath(from), ignored)) std::filesystem::remove(NativePath(to), ignored);
  return false;
}

bool RenameFile(const std::wstring& from, const std::wstring& to, int* error) {
  std::error_code ec;
  std::filesystem::rename(NativePath(from), NativePath(to), ec);
  if (!ec) return true;
  // EXDEV means the paths lie on different file systems, where a rename is impossible. Once the
  // copy is complete the call succeeds, whether or not from could be removed.
  if (ec.value() == EXDEV) {
    if (!CopyFileOver(from, to, error)) return false;
    DeleteFileIfPresent(from);
    return true;
  }
  if (error) *error = ec.value();
  return false;
}

bool IsDiskFullError(int error) {
  return qx::platform::IsDiskFullError(qx::platform::ErrorFromErrno(error));
}

DiffFileReader::DiffFileReader(const std::wstring& path) {
  pvt_file = std::fopen(qx::platform::ToSystemBytes(path).c_str(), "rb");
  if (pvt_file == nullptr) {
    // errno is saved at once, before another library call can change it.
    pvt_openError = errno;
    return;
  }
  // If the end cannot be found, the size stays 0 and AtEnd is true from the start, so Byte fails.
  if (std::fseek(pvt_file, 0, SEEK_END) == 0) {
    const long end = std::ftell(pvt_file);
    pvt_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  std::rewind(pvt_file);
}

DiffFileReader::~DiffFileReader() {
  if (pvt_file != nullptr) std::fclose(pvt_file);
}

bool DiffFileReader::Byte(unsigned char& value) {
  if (pvt_file == nullptr || AtEnd()) return false;
  const int c = std::fgetc(pvt_file);
  if (c == EOF) return false;
  ++pvt_at;
  value = static_cast<unsigned char>(c);
  return true;
}

bool DiffFileReader::Skip(std::uint64_t count) {
  // Comparing count with the bytes left avoids a sum that could wrap around. With size 100 and
  // position 90, skipping 10 lands on the end, while 11 fails and leaves the position unchanged.
  if (pvt_file == nullptr || count > pvt_size - std::min(pvt_at, pvt_size)) return false;
  pvt_at += count;
  return std::fseek(pvt_file, static_cast<long>(pvt_at), SEEK_SET) == 0;
}

void WriteLine(const std::wstring& text) {
  const std::string line = qx::platform::ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pnxdiff
