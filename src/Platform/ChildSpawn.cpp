#include "Platform/ChildSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Platform/ChildReaper.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {
namespace {

// Where execvp would look for the program, in its order (an empty PATH entry is the
// current folder, which is the child's working folder by then).
std::vector<std::string> Candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* variable = std::getenv("PATH");
  std::string_view folders = variable != nullptr ? variable : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) return candidates;
    folders.remove_prefix(colon + 1);
  }
}

// Everything below runs in the child between fork and exec, where this process's
// other threads are gone with their locks: system calls only.

[[noreturn]] void Fail(int reportFd, int error) {
  [[maybe_unused]] const ssize_t n = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

// A descriptor among the three streams moves above them, so that placing the streams
// cannot overwrite it.
int AboveStreams(int fd, int reportFd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) Fail(reportFd, errno);
  return moved;
}

void OpenOnto(const char* path, int flags, int target, int reportFd) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) Fail(reportFd, errno);
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
    return;
  }
  if (::dup2(fd, target) < 0) Fail(reportFd, errno);
  ::close(fd);
}

void CloseInherited(int reportFd) {
  // Marked rather than closed: the report descriptor stays open up to the exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur
                                                                                                 : 65536;
  for (rlim_t fd = 3; fd < last; ++fd) {
    if (static_cast<int>(fd) != reportFd) ::close(static_cast<int>(fd));
  }
}

[[noreturn]] void RunChild(const ChildSpawn& spawn, const std::vector<const char*>& candidates, int reportFd,
                           pid_t parent) {
  if (spawn.endsWithParent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Fail(reportFd, errno);
    // A parent that went before the request was made is not watched: the child now
    // belongs to another and must not run on.
    if (::getppid() != parent) ::_exit(127);
  }
  if (spawn.ownSession && ::setsid() < 0) Fail(reportFd, errno);
  // Every handler at its default before anything is unblocked: none of this process's
  // handlers may run here.
  struct sigaction initial {};
  initial.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &initial, nullptr);

  reportFd = AboveStreams(reportFd, reportFd);
  const int captureFd = AboveStreams(spawn.captureFd, reportFd);
  OpenOnto("/dev/null", O_RDONLY, 0, reportFd);
  if (spawn.capturedStream != 1) OpenOnto("/dev/null", O_WRONLY, 1, reportFd);
  if (spawn.capturedStream >= 0 && ::dup2(captureFd, spawn.capturedStream) < 0) Fail(reportFd, errno);
  if (!spawn.workingFolder.empty() && ::chdir(spawn.workingFolder.c_str()) != 0) Fail(reportFd, errno);
  if (spawn.closeInherited) CloseInherited(reportFd);

  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // As execvp: a place without the program (or that cannot hold it) passes on to the
  // next; one that refuses access is remembered; any other failure ends the search.
  int error = ENOENT;
  bool denied = false;
  for (const char* candidate : candidates) {
    ::execve(candidate, spawn.argv, spawn.envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
      Fail(reportFd, error);
    }
  }
  Fail(reportFd, denied ? EACCES : error);
}

}  // namespace

pid_t SpawnChild(const ChildSpawn& spawn, int* error) {
  const std::vector<std::string> candidates = Candidates(spawn.program);
  std::vector<const char*> candidateTexts;
  for (const std::string& candidate : candidates) candidateTexts.push_back(candidate.c_str());

  // The exec closes the report pipe; a failure before it writes its errno there.
  int reportEnds[2] = {-1, -1};
  if (::pipe2(reportEnds, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  UniqueFd readEnd(reportEnds[0]);
  UniqueFd writeEnd(reportEnds[1]);

  const pid_t parent = ::getpid();
  // No signal reaches the child before its handlers are reset.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::_Fork();
  if (pid == 0) RunChild(spawn, candidateTexts, writeEnd.Get(), parent);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  writeEnd.Reset();
  if (pid < 0) {
    *error = forkError;
    return -1;
  }

  int childError = 0;
  ssize_t got;
  do {
    got = ::read(readEnd.Get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    ChildReaper(pid).Reap(true);
    *error = childError;
    return -1;
  }
  return pid;
}

}  // namespace qx::platform
