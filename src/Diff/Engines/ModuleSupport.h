#pragma once
// What both engine modules need: files opened by wide path, the error numbers
// of the diff library's result codes, and the counters shared with the caller.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pnxdiff::engines {

// A C stream closed when the object goes.
class StdFile {
 public:
  StdFile() = default;
  ~StdFile() { Close(); }
  StdFile(const StdFile&) = delete;
  StdFile& operator=(const StdFile&) = delete;

  // Opens with fopen's mode, on the path's own bytes; on failure returns the
  // error number, else 0.
  int Open(const wchar_t* path, const char* mode);
  std::FILE* Get() const { return pvt_file; }
  // Closes, reporting a failed final write: 0, or the error number.
  int Close();

 private:
  std::FILE* pvt_file = nullptr;
};

// Whether an error number says that the disk (or the user's quota) is full.
bool IsDiskFull(int error);
// base + the error number of a file that could not be opened; plain I/O error
// (100) when the number does not fit in two digits; 512 when the disk is full.
int OpenFailure(int base, int error);
// The result of a failed write: 512 when the disk is full, else 100.
int WriteFailure(int error);

// Writes the bytes to the stream and, when sum is set, folds them into it (zlib's
// Adler-32; start it at kEmptyAdler32): the rebuilt file's sum comes with its
// writing, without reading the file again. False when the write failed (errno says why).
inline constexpr std::uint32_t kEmptyAdler32 = 1;
bool WriteSummed(std::FILE* file, const void* data, std::size_t size, std::uint32_t* sum);

inline bool IsCancelled(const int* cancel) {
  return cancel && std::atomic_ref<int>(*const_cast<int*>(cancel)).load(std::memory_order_relaxed) == 1;
}

inline void StoreProgress(std::int64_t* counter, std::int64_t value) {
  if (counter) std::atomic_ref<std::int64_t>(*counter).store(value, std::memory_order_relaxed);
}

}  // namespace pnxdiff::engines
