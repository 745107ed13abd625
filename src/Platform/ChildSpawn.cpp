#include "Platform/ChildSpawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Platform/ChildReaper.h"
#include "Platform/UniqueFd.h"

// The sanitizers' run-time libraries follow a child through fork, not one that shares
// this process's memory: under them the child is forked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SPAWN_BY_FORK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QX_SPAWN_BY_FORK
#endif
#endif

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

// Everything below runs in the child before its exec, on a stack of its own but in
// this process's memory (a copy of it under the sanitizers), beside this process's
// other threads, which go on running and holding their locks: system calls only, and
// nothing written but the child's stack.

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

struct ChildStart {
  const ChildSpawn* spawn;
  const std::vector<const char*>* candidates;
  int reportFd;
  pid_t parent;
};

int ChildMain(void* argument) {
  const auto* start = static_cast<const ChildStart*>(argument);
  RunChild(*start->spawn, *start->candidates, start->reportFd, start->parent);
}

// The child's stack, with a page below it that stops an overflow.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  ChildStack() {
    void* area =
        ::mmap(nullptr, kSize + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) return;
    pvt_area = static_cast<char*>(area);
    if (::mprotect(pvt_area, kGuard, PROT_NONE) != 0) {
      ::munmap(pvt_area, kSize + kGuard);
      pvt_area = nullptr;
    }
  }
  ~ChildStack() {
    if (pvt_area != nullptr) ::munmap(pvt_area, kSize + kGuard);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  // The stack's top, where it starts growing down; null when it could not be made.
  void* Top() const { return pvt_area != nullptr ? pvt_area + kGuard + kSize : nullptr; }

 private:
  static constexpr std::size_t kGuard = 4096;
  char* pvt_area = nullptr;
};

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

  // The child shares this process's memory until its exec, and this thread waits for
  // that (as posix_spawn's child does): a fork would copy the page tables of a large
  // process, holding up every other thread's page faults meanwhile, and make each page
  // those threads write next fault again.
  const ChildStack stack;
  if (stack.Top() == nullptr) {
    *error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const ChildStart start{&spawn, &candidateTexts, writeEnd.Get(), parent};
  // No signal reaches the child before its handlers are reset.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
#ifdef QX_SPAWN_BY_FORK
  const pid_t pid = ::_Fork();
  if (pid == 0) ChildMain(const_cast<ChildStart*>(&start));
#else
  const pid_t pid = ::clone(&ChildMain, stack.Top(), CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildStart*>(&start));
#endif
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
