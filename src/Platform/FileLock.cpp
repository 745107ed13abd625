#include "Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/Text.h"

namespace qx::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollPause{10};

bool LockUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

}  // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : pvt_fd(std::exchange(other.pvt_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    pvt_fd = std::exchange(other.pvt_fd, -1);
  }
  return *this;
}

FileLock::Result FileLock::Lock(const std::wstring& path, std::uint32_t timeoutMs) {
  Release();
  // Read access is enough for flock, so another user who may only read the file can
  // lock it too.
  UniqueFd file = OpenLockFile(ToSystemBytes(path), File::Access::Read, 0644);
  if (!file.IsValid()) return Result::Failed;
  const int fd = file.Release();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      pvt_fd = fd;
      return Result::Acquired;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      SetLastErrorFromErrno(error);
      ::close(fd);
      return LockUnsupported(error) ? Result::Unsupported : Result::Failed;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kPollPause));
  }
  ::close(fd);
  SetLastError(WAIT_TIMEOUT);
  return Result::Held;
}

int FileLock::Detach() { return std::exchange(pvt_fd, -1); }

bool FileLock::Adopt(int fd, const std::wstring& path) {
  struct stat given {};
  struct stat named {};
  if (fd < 0 || ::fstat(fd, &given) != 0 || !S_ISREG(given.st_mode)) return false;
  if (::stat(ToSystemBytes(path).c_str(), &named) != 0 || named.st_dev != given.st_dev ||
      named.st_ino != given.st_ino) {
    return false;
  }
  // The lock belongs to the open file, not the process: taking it again through the
  // same open file succeeds only when it holds it already or nobody does.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  Release();
  pvt_fd = fd;
  return true;
}

void FileLock::Release() {
  if (pvt_fd < 0) return;
  // The descriptor is the lock's only holder: closing it frees the lock.
  ::close(std::exchange(pvt_fd, -1));
}

}  // namespace qx::platform
