/*
 * Provides a named, recursive lock that works between threads and between processes. Objects of
 * one name in a process share one state, found through a registry: threads first queue for
 * ownership there, and the winner then takes the file lock against other processes. Unlock undoes
 * this in reverse, file first and then the waiting threads. A process id in the file marks a held
 * lock and reveals an owner that died.
 */
#include "Platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {

struct NamedLock::Shared {
  UniqueFd fd;
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;   // the thread that holds the lock or is taking it
  bool acquiring = false;  // the owner is still waiting for the file lock
  // Nested locks of the owner; 0 while the lock is free or still being acquired.
  std::uint32_t count = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex gRegistryLock;
// Weak, so the registry does not keep a lock file open once its last NamedLock is gone.
std::map<std::string, std::weak_ptr<NamedLock::Shared>> gRegistry;

// Takes the file lock, polling until the deadline (none: waits without limit).
NamedLock::Result LockFile(int fd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    // Tried before the deadline is checked, so a timeout of 0 still gets one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      SetLastErrorFromErrno();
      return NamedLock::Result::Failed;
    }
    if (!deadline) {
      int r;
      do {
        r = ::flock(fd, LOCK_EX);
      } while (r != 0 && errno == EINTR);
      if (r != 0) {
        SetLastErrorFromErrno();
        return NamedLock::Result::Failed;
      }
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= *deadline) return NamedLock::Result::TimedOut;
    // Sleeps at most 5 ms, and less near the end: with 3 ms left it sleeps 3.
    std::this_thread::sleep_for(std::min<Clock::duration>(*deadline - now, std::chrono::milliseconds(5)));
  }
  // An owner writes its process id while it holds the lock and clears it on release:
  // a file that still names someone was left by an owner that died holding it.
  struct stat st {};
  // The size has to be read before the truncation below wipes the evidence.
  const bool abandoned = ::fstat(fd, &st) == 0 && st.st_size > 0;
  char mark[32];
  const int length = std::snprintf(mark, sizeof mark, "%d\n", static_cast<int>(::getpid()));
  if (::ftruncate(fd, 0) == 0 && length > 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, mark, static_cast<std::size_t>(length), 0);
  }
  return abandoned ? NamedLock::Result::Abandoned : NamedLock::Result::Acquired;
}

}  // namespace

NamedLock::NamedLock(const std::wstring& name) {
  const std::string path = RuntimeObjectPath(name, ".lock");
  if (path.empty()) return;
  std::lock_guard guard(gRegistryLock);
  // Sharing the state is needed because flock treats separate opens of a file as rivals, even
  // within one process.
  if (auto existing = gRegistry[path].lock()) {
    pvt_shared = std::move(existing);
    return;
  }
  UniqueFd fd = OpenLockFile(path, File::Access::ReadWrite, 0600);
  if (!fd.IsValid()) return;
  pvt_shared = std::make_shared<Shared>();
  pvt_shared->fd = std::move(fd);
  gRegistry[path] = pvt_shared;
}

NamedLock::~NamedLock() {
  std::lock_guard guard(gRegistryLock);
  // Released before the sweep, so that this object's own entry can already count as expired.
  pvt_shared.reset();
  for (auto it = gRegistry.begin(); it != gRegistry.end();) {
    it = it->second.expired() ? gRegistry.erase(it) : std::next(it);
  }
}

NamedLock::Result NamedLock::Lock(std::uint32_t timeoutMs) {
  if (!pvt_shared) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Result::Failed;
  }
  Shared& s = *pvt_shared;
  const std::thread::id self = std::this_thread::get_id();
  std::optional<Clock::time_point> deadline;
  // One deadline covers both waits: of 100 ms, 60 spent on another thread leave 40 for the file.
  if (timeoutMs != kInfinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  std::unique_lock lock(s.lock);
  if (s.owner == self && !s.acquiring) {
    ++s.count;
    return Result::Acquired;
  }
  while (s.owner != std::thread::id()) {
    if (!deadline) {
      s.released.wait(lock);
    } else if (s.released.wait_until(lock, *deadline) == std::cv_status::timeout &&
               s.owner != std::thread::id()) {
      return Result::TimedOut;
    }
  }
  s.owner = self;
  s.acquiring = true;
  // The mutex is let go during the file wait, so other threads can keep to their own timeouts.
  lock.unlock();
  const Result result = LockFile(s.fd.Get(), deadline);
  lock.lock();
  s.acquiring = false;
  // Abandoned also means the lock is held, and the caller must Unlock it.
  if (result == Result::Acquired || result == Result::Abandoned) {
    s.count = 1;
  } else {
    // Ownership is given back, or the other threads would wait for a lock nobody holds.
    s.owner = std::thread::id();
    s.released.notify_all();
  }
  return result;
}

bool NamedLock::Unlock() {
  if (!pvt_shared) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Shared& s = *pvt_shared;
  std::lock_guard lock(s.lock);
  if (s.owner != std::this_thread::get_id() || s.acquiring || s.count == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  // After two locks the first Unlock only lowers the count to 1; the second releases.
  if (--s.count == 0) {
    // Cleared while the file is still locked: later, it could erase the next owner's mark.
    [[maybe_unused]] const int cleared = ::ftruncate(s.fd.Get(), 0);
    ::flock(s.fd.Get(), LOCK_UN);
    s.owner = std::thread::id();
    s.released.notify_all();
  }
  return true;
}

}  // namespace qx::platform
