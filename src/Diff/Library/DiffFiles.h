#pragma once
// File helpers of the diff library. Errors are C library error numbers, the
// vocabulary of the library's result codes.
#include <cstdint>
#include <cstdio>
#include <string>

namespace pnxdiff {

// The text after the last "." (the whole path when it has none).
std::wstring GetExtension(const std::wstring& path);
// The text before the last "." (the whole path when it has none).
std::wstring RemoveExtension(const std::wstring& path);
// The file's size in bytes; 0 when it cannot be opened.
std::int64_t GetFileSize(const std::wstring& path);

// Removes a file; a missing file is no failure.
bool DeleteFileIfPresent(const std::wstring& path);
// Copies from over to (replacing it); a partial copy is removed. On failure
// *error holds the error number.
bool CopyFileOver(const std::wstring& from, const std::wstring& to, int* error);
// Renames from to to; across file systems it copies and removes. On failure
// *error holds the error number.
bool RenameFile(const std::wstring& from, const std::wstring& to, int* error);
// Whether the error number means that the disk is full.
bool IsDiskFullError(int error);

// Reads a diff file's fields one after the other from its start, seeking over what
// lies between them: for walking a file's headers without reading its data.
class DiffFileReader {
 public:
  explicit DiffFileReader(const std::wstring& path);
  ~DiffFileReader();
  DiffFileReader(const DiffFileReader&) = delete;
  DiffFileReader& operator=(const DiffFileReader&) = delete;

  // 0 when the file could be opened, else the error number.
  int OpenError() const { return pvt_openError; }
  std::uint64_t Position() const { return pvt_at; }
  bool AtEnd() const { return pvt_at >= pvt_size; }
  // False at the end of the file or when it cannot be read.
  bool Byte(unsigned char& value);
  // False when the file ends before.
  bool Skip(std::uint64_t count);

 private:
  std::FILE* pvt_file = nullptr;
  int pvt_openError = 0;
  std::uint64_t pvt_size = 0;
  std::uint64_t pvt_at = 0;
};

// One message line on the standard output, flushed at once. Written as UTF-8 so
// that the stream keeps its narrow orientation for the program's own output.
void WriteLine(const std::wstring& text);

}  // namespace pnxdiff
