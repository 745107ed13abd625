#include "Platform/ProcessImage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/ArgumentVector.h"
#include "Platform/EndSignals.h"
#include "Platform/EngineEnvironment.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {

ProcessImage::ProcessImage(const std::wstring& program, const std::vector<std::wstring>& arguments)
    : pvt_texts(ProgramTexts(program, arguments)), pvt_environment(ChildEnvironment().Entries()) {
  pvt_argv = PointersTo(pvt_texts);
  pvt_envp = PointersTo(pvt_environment);
}

ProcessImage::~ProcessImage() {
  for (const int fd : pvt_passed) ::close(fd);
}

void ProcessImage::PassDescriptor(int fd, const char* variable) {
  if (fd < 0) return;
  pvt_passed.push_back(fd);
  pvt_environment.push_back(std::string(variable) + "=" + std::to_string(fd));
  pvt_envp = PointersTo(pvt_environment);
}

bool ProcessImage::CanRun() const {
  struct stat status {};
  if (::stat(Program().c_str(), &status) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  // What execve answers for anything but a file.
  if (!S_ISREG(status.st_mode)) {
    SetLastErrorFromErrno(EACCES);
    return false;
  }
  if (::faccessat(AT_FDCWD, Program().c_str(), X_OK, AT_EACCESS) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

int ProcessImage::Replace() const noexcept {
  // Only the three standard streams go over: a socket or a lock of this process must
  // not live on in the program.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur
                                                                                                   : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  // A watcher that cannot start leaves the program unwatched: nothing is left to tell.
  // It closes every descriptor it inherits, the ones passed on below included.
  if (pvt_watch) pvt_watch->WatchThisProcess();
  for (const int fd : pvt_passed) ::fcntl(fd, F_SETFD, 0);
  // The program's handlers start as this process's did: what it catches is at its
  // default after the exec anyway, what it ignores stays ignored, and nothing is
  // blocked but the end signals it is to take over.
  sigset_t mask;
  ::sigemptyset(&mask);
  if (pvt_holdEndSignals) {
    for (const int signal : EndSignalNumbers()) ::sigaddset(&mask, signal);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::execve(pvt_argv.front(), pvt_argv.data(), pvt_envp.data());
  return errno;
}

}  // namespace qx::platform
