/*
 * Keeps a shared event as a small record in a locked file and a local event as an eventfd, and
 * waits for both with one poll. Set rewrites the record, which inotify reports to waiters; they
 * then read the file again rather than trust the notification. Both public waits run the same loop
 * and differ only in the test for the shared event.
 */
#include "Platform/NamedEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/RuntimeFolder.h"

namespace qx::platform {
namespace {

bool LockShared(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_SH);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// A timeout of zero makes poll report the present state without waiting.
bool IsReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

SharedEvent::SharedEvent(const std::wstring& name) : pvt_path(RuntimeObjectPath(name, ".event")) {
  if (pvt_path.empty()) return;
  // Held in a local until every step succeeds, so an early return leaves the event invalid.
  UniqueFd fd = OpenLockFile(pvt_path, File::Access::ReadWrite, 0600);
  if (!fd.IsValid()) return;
  // Nobody else holds the event: it starts afresh, whatever a dead holder left in it.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd.Get(), 0) != 0) {
    SetLastErrorFromErrno();
    return;
  }
  // On the same descriptor this turns an exclusive lock into a shared one, letting other openers
  // in.
  if (!LockShared(fd.Get())) {
    SetLastErrorFromErrno();
    return;
  }
  pvt_fd = std::move(fd);
}

bool SharedEvent::Set() {
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Two setters at once may count one set: either way the generation moves on.
  const std::uint64_t generation = Generation() + 1;
  // Nine bytes in one write: the flag at offset 0, the generation from offset 1. The third set
  // stores '1' and 3.
  unsigned char record[1 + sizeof generation];
  record[0] = '1';
  std::memcpy(record + 1, &generation, sizeof generation);
  if (::pwrite(pvt_fd.Get(), record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::uint64_t SharedEvent::Generation() const {
  std::uint64_t generation = 0;
  // A fresh file is empty, so the short read gives generation 0.
  if (!pvt_fd.IsValid() || ::pread(pvt_fd.Get(), &generation, sizeof generation, 1) != static_cast<ssize_t>(sizeof generation)) {
    return 0;
  }
  return generation;
}

bool SharedEvent::IsSet() const {
  char flag = 0;
  return pvt_fd.IsValid() && ::pread(pvt_fd.Get(), &flag, 1, 0) == 1 && flag == '1';
}

LocalEvent::LocalEvent() : pvt_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!pvt_fd.IsValid()) SetLastErrorFromErrno();
}

bool LocalEvent::Set() {
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The counter is never read back, so the event stays readable: set for good.
  const std::uint64_t one = 1;
  if (::write(pvt_fd.Get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool LocalEvent::IsSet() const { return pvt_fd.IsValid() && IsReadable(pvt_fd.Get()); }

EventWaiter::Result EventWaiter::WaitForEither(const SharedEvent& shared, const LocalEvent& local) {
  return pvt_Wait(shared, local, [&shared] { return shared.IsSet(); });
}

// The caller reads Generation first and passes it as since: with since 4, a set that makes it 5
// ends the wait, even if it came before this call.
EventWaiter::Result EventWaiter::WaitForPulse(const SharedEvent& shared, std::uint64_t since, const LocalEvent& local) {
  return pvt_Wait(shared, local, [&shared, since] { return shared.Generation() != since; });
}

EventWaiter::Result EventWaiter::pvt_Wait(const SharedEvent& shared, const LocalEvent& local,
                                         const std::function<bool()>& sharedFired) {
  if (!shared.pvt_fd.IsValid() || !local.pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Result::Failed;
  }
  const UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch.IsValid()) {
    SetLastErrorFromErrno();
    return Result::Failed;
  }
  // The watch is in place before the first look, so no set goes unseen.
  if (::inotify_add_watch(watch.Get(), shared.pvt_path.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
    SetLastErrorFromErrno();
    return Result::Failed;
  }
  Result result = Result::Failed;
  for (;;) {
    // Tested before the local event, so Shared is the result when both are set.
    if (sharedFired()) {
      result = Result::Shared;
      break;
    }
    if (local.IsSet()) {
      result = Result::Local;
      break;
    }
    pollfd fds[2] = {{watch.Get(), POLLIN, 0}, {local.pvt_fd.Get(), POLLIN, 0}};
    // An interrupted poll is no failure; the loop simply looks again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      SetLastErrorFromErrno();
      break;
    }
    char events[4096];
    // Empties the non-blocking queue, or the next poll would return at once for old notices. Their
    // content is not needed.
    while (::read(watch.Get(), events, sizeof events) > 0) {
    }
  }
  return result;
}

}  // namespace qx::platform
