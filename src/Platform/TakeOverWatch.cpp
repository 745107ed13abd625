#include "Platform/TakeOverWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "Platform/ArgumentVector.h"
#include "Platform/ChildReaper.h"
#include "Platform/EngineEnvironment.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// The watcher's copies of the process's descriptor and of the kept file's, where
// they are moved before every other descriptor goes.
constexpr int kWatchedFd = 3;
constexpr int kKeptFd = 4;
// Above the standard streams and the two places, so that moving one never closes the other.
constexpr int kFreeFd = 10;

// The kept file, held from before the new program starts: while it is held its number
// cannot be given to another file, so a later file under the kept name is never taken
// for it, however late the watcher looks.
int OpenKept(const std::string& kept) noexcept { return ::open(kept.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

int OpenWatchedProcessFd(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);
  return -1;
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void KillProcess(int processFd) noexcept {
#ifdef SYS_pidfd_send_signal
  ::syscall(SYS_pidfd_send_signal, processFd, SIGKILL, nullptr, 0);
#else
  (void)processFd;
#endif
}

void CloseFrom(int first) noexcept {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  rlimit limit{};
  const rlim_t last =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) ::close(static_cast<int>(fd));
}

std::int64_t NowMs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the file the watcher was given still stands under the kept name.
bool StillKept(const char* kept, const struct stat& as) noexcept {
  struct stat now {};
  return ::lstat(kept, &now) == 0 && now.st_dev == as.st_dev && now.st_ino == as.st_ino;
}

}  // namespace

TakeOverWatch::TakeOverWatch(const std::wstring& kept, const std::wstring& target, std::uint32_t deadlineMs)
    : pvt_kept(ToSystemBytes(kept)), pvt_target(ToSystemBytes(target)), pvt_deadlineMs(deadlineMs) {
  const std::size_t slash = pvt_kept.rfind('/');
  pvt_folder = slash == std::string::npos ? std::string(".")
               : slash == 0                ? std::string("/")
                                           : pvt_kept.substr(0, slash);
}

void TakeOverWatch::SetFallback(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  pvt_fallback = ProgramTexts(program, arguments);
  pvt_fallbackArgv = PointersTo(pvt_fallback);
  pvt_environment = ChildEnvironment().Entries();
  pvt_envp = PointersTo(pvt_environment);
}

std::uint32_t TakeOverWatch::StartWatched(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                          bool* watched) const {
  if (watched != nullptr) *watched = false;
  std::vector<std::wstring> all;
  all.reserve(arguments.size() + 1);
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ArgumentVector argv(all);
  const int keptFd = OpenKept(pvt_kept);
  pid_t pid = 0;
  const ChildEnvironment environment;
  const int err = ::posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, argv.Get(), environment.Get());
  if (err != 0) {
    if (keptFd >= 0) ::close(keptFd);
    SetLastErrorFromErrno(err);
    return 0;
  }
  // Before anyone may reap the child: the descriptor names this child, never a
  // process that got its number later.
  const int processFd = OpenWatchedProcessFd(pid);
  ChildReaper(pid).Detach();
  bool started = false;
  if (processFd >= 0 && keptFd >= 0) {
    started = pvt_Start(processFd, keptFd) == 0;
  } else {
    if (processFd >= 0) ::close(processFd);
    if (keptFd >= 0) ::close(keptFd);
  }
  if (watched != nullptr) *watched = started;
  return static_cast<std::uint32_t>(pid);
}

int TakeOverWatch::WatchThisProcess() const noexcept {
  // The descriptor names the process, whichever image it runs.
  const int keptFd = OpenKept(pvt_kept);
  if (keptFd < 0) return errno;
  const int processFd = OpenWatchedProcessFd(::getpid());
  if (processFd < 0) {
    const int error = errno;
    ::close(keptFd);
    return error;
  }
  return pvt_Start(processFd, keptFd);
}

int TakeOverWatch::pvt_Start(int processFd, int keptFd) const noexcept {
  const pid_t first = ::fork();
  if (first < 0) {
    const int error = errno;
    ::close(processFd);
    ::close(keptFd);
    return error;
  }
  if (first == 0) {
    // Nothing of this process's stays open in the watcher (its locks above all).
    const int process = ::fcntl(processFd, F_DUPFD, kFreeFd);
    const int kept = ::fcntl(keptFd, F_DUPFD, kFreeFd);
    if (process < 0 || kept < 0 || ::dup2(process, kWatchedFd) < 0 || ::dup2(kept, kKeptFd) < 0) ::_exit(1);
    CloseFrom(kKeptFd + 1);
    // The handlers are this process's code, which has nothing to do in the watcher.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    // The watcher is no child of the watched process: its end leaves nothing for
    // that process (or the program that replaces it) to reap.
    const pid_t second = ::fork();
    if (second != 0) ::_exit(second < 0 ? 1 : 0);
    pvt_Watch(kWatchedFd, kKeptFd);
  }
  ::close(processFd);
  ::close(keptFd);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(first, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Reaped already (children ignored): the watcher's start cannot be told, it is taken as made.
  if (r < 0) return 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
}

void TakeOverWatch::pvt_Watch(int processFd, int keptFd) const noexcept {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    // The fallback speaks where the older program spoke; without one the watcher holds
    // no pipe that someone reads to its end.
    if (pvt_fallback.empty()) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (null > 2) ::close(null);
  }
  const char* kept = pvt_kept.c_str();
  struct stat keptFile {};
  if (::fstat(keptFd, &keptFile) != 0) ::_exit(0);
  // Woken when an entry of the folder goes, so the watcher ends as soon as the new
  // program has taken over, not at the deadline.
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify >= 0) {
    ::inotify_add_watch(notify, pvt_folder.c_str(),
                        IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  }
  const std::int64_t deadline = NowMs() + pvt_deadlineMs;
  bool ended = false;
  for (;;) {
    if (!StillKept(kept, keptFile)) ::_exit(0);
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd waits[2] = {{processFd, POLLIN, 0}, {notify, POLLIN, 0}};
    const int n = ::poll(waits, notify >= 0 ? 2 : 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
    // Unable to wait, the watcher leaves everything as it is rather than end a program
    // that may work: the kept file stays for that program to remove.
    if (n < 0 && errno != EINTR) ::_exit(1);
    if (n <= 0) continue;
    if (waits[0].revents != 0) {
      ended = true;
      break;
    }
    char events[4096];
    while (::read(notify, events, sizeof events) > 0) {
    }
  }
  // The rename decides: a new program that removes the kept file first has taken
  // over, and one that tries after this finds nothing to remove.
  if (!StillKept(kept, keptFile) || ::rename(kept, pvt_target.c_str()) != 0) ::_exit(0);
  if (!ended) {
    KillProcess(processFd);
    // The fallback starts once the killed program has let go of what it held.
    pollfd end = {processFd, POLLIN, 0};
    while (::poll(&end, 1, 10000) < 0 && errno == EINTR) {
    }
  }
  if (!pvt_fallback.empty()) {
    ::close(processFd);
    ::close(keptFd);
    if (notify >= 0) ::close(notify);
    ::execve(pvt_fallbackArgv.front(), pvt_fallbackArgv.data(), pvt_envp.data());
  }
  ::_exit(0);
}

}  // namespace qx::platform
