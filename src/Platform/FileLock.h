#pragma once
// An exclusive lock on a file that every process opening the same path sees,
// whichever user or session runs it: flock on a file the lock makes readable by all.
// The kernel frees the lock when its owner ends, however it ends, and the file is
// opened close-on-exec, so a started program never keeps it.
#include <cstdint>
#include <string>

namespace qx::platform {

class FileLock {
 public:
  enum class Result {
    Acquired,
    // Another owner kept it for the whole time-out.
    Held,
    // The file system cannot lock files (the last error says why).
    Unsupported,
    // The file cannot be opened, or is no regular file (the last error says why).
    Failed,
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the file (made when missing) and takes the lock, trying again until the
  // time-out in milliseconds has passed (0: once). A lock already held by this object
  // is released first.
  Result Lock(const std::wstring& path, std::uint32_t timeoutMs);
  // Closes the file, which frees the lock.
  void Release();
  // Gives the held lock's descriptor away (-1: none held): the lock stays held while
  // that descriptor, or one inherited from it, is open.
  int Detach();
  // Takes over a descriptor of this process that holds the lock of the path (one
  // inherited across an exec): true when it is that file and holds its lock, and the
  // descriptor is this object's from then on, close-on-exec again. Otherwise false,
  // and the descriptor is left as it was.
  bool Adopt(int fd, const std::wstring& path);
  bool IsHeld() const { return pvt_fd >= 0; }

 private:
  int pvt_fd = -1;
};

}  // namespace qx::platform
