/*
 * Wraps a Unix descriptor in blocking file calls that answer true or false and leave the reason
 * for a failure in the thread's last error. Opening turns access and disposition into open flags,
 * then takes either a plain open that follows links or OpenRegularFile, which OpenLockFile shares.
 * Read, Write and the seeks work on the kernel's one file position, while ReadAt brings its own
 * offset.
 */
#include "Platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

int AccessFlags(File::Access access) {
  switch (access) {
    case File::Access::Read: return O_RDONLY;
    case File::Access::Write: return O_WRONLY;
    case File::Access::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Both ways of opening pass through here, so every descriptor gets O_CLOEXEC and an interrupted
// open is repeated. The mode counts only when the flags create a file.
int OpenWithRetry(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) SetLastErrorFromErrno();
  return fd;
}

// Opens only a regular file that the path itself names: a final link is refused
// (ELOOP), and the open does not wait for a FIFO's other end.
UniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  // O_NOFOLLOW covers the last path component only; links among the folders before it are still
  // followed. The type is checked on the open descriptor, so the entry checked is the entry used.
  UniqueFd fd(OpenWithRetry(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd.IsValid()) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    SetLastErrorFromErrno();
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return UniqueFd();
  }
  // Reads and writes wait as usual from here on.
  const int status = ::fcntl(fd.Get(), F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out.
  if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    SetLastErrorFromErrno();
    return UniqueFd();
  }
  return fd;
}

}  // namespace

File File::Open(const std::wstring& path, Access access, Disposition disposition, Links links) {
  int flags = AccessFlags(access);
  switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    // With O_EXCL the kernel checks and creates in one step: of two callers racing for a name one
    // succeeds, and a link there, even a dangling one, fails the call.
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  const std::string p = ToSystemBytes(path);
  if (links == Links::Refuse) {
    UniqueFd fd = OpenRegularFile(p, flags, 0644);
    return fd.IsValid() ? File(fd.Release()) : File();
  }
  const int fd = OpenWithRetry(p, flags, 0644);
  return fd < 0 ? File() : File(fd);
}

UniqueFd OpenLockFile(const std::string& path, File::Access access, std::uint32_t mode) {
  return OpenRegularFile(path, AccessFlags(access) | O_CREAT, static_cast<mode_t>(mode));
}

bool File::Write(const void* data, std::size_t size, std::size_t* written) {
  if (written) *written = 0;
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ssize_t n;
  do {
    n = ::write(pvt_fd.Get(), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (written) *written = static_cast<std::size_t>(n);
  return true;
}

bool File::WriteAll(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t n = 0;
    if (!Write(p, size, &n)) return false;
    // No progress on a non-empty request would repeat the loop forever, so it counts as a write
    // fault.
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    // If 4 of 10 bytes go out, the next round starts 4 bytes on with 6 left. After a failure the
    // bytes already written stay in the file.
    p += n;
    size -= n;
  }
  return true;
}

bool File::Read(void* data, std::size_t size, std::size_t* read) {
  *read = 0;
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ssize_t n;
  do {
    n = ::read(pvt_fd.Get(), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *read = static_cast<std::size_t>(n);
  return true;
}

bool File::SeekToEnd() {
  if (::lseek(pvt_fd.Get(), 0, SEEK_END) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool File::Seek(std::uint64_t offset) {
  if (::lseek(pvt_fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool File::Size(std::uint64_t* size) const {
  struct stat st {};
  if (::fstat(pvt_fd.Get(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool File::Truncate(std::uint64_t size) {
  int rc;
  do {
    // The file position does not move. Writing on from a position beyond a shortened end leaves a
    // gap of zeros, so seek first.
    rc = ::ftruncate(pvt_fd.Get(), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool File::Flush() {
  if (::fsync(pvt_fd.Get()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

void File::Close() { pvt_fd.Reset(); }

bool File::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* read) const {
  if (read) *read = 0;
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ssize_t n;
  do {
    n = ::pread(pvt_fd.Get(), data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (read) *read = static_cast<std::size_t>(n);
  return true;
}

bool File::SetModifiedTime(std::int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // The access time is left as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  // Division rounds toward zero, but tv_nsec must not be negative. For -1 the parts are 0 s and -1
  // ns, which become -1 s and 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  if (::futimens(pvt_fd.Get(), times) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool File::SetPermissions(std::uint32_t mode) {
  // The mask drops the set-ID and sticky bits. Unlike the mode at creation, this one is not
  // reduced by the umask.
  if (::fchmod(pvt_fd.Get(), static_cast<mode_t>(mode & 0777)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace qx::platform
