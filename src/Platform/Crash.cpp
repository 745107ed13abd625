/*
 * Turns fatal signals and std::terminate into one CrashRecord and passes it to the installed
 * handler, then ends the process. OnSignal and OnTerminate fill the record and meet in Dispatch,
 * where gCrashingThread admits a single thread. The signal_safe functions are what the handler may
 * call; Spawn, behind RunAndWait and Start, therefore keeps to system calls and stack memory.
 */
#include "Platform/Crash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "Platform/ChildReaper.h"
#include "Platform/Errors.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;

// Static, because nothing can be allocated during a crash, and separate from the normal stack,
// which may be what overflowed.
alignas(16) char gAltStack[kAltStackSize];
std::atomic<CrashHandler> gHandler{nullptr};
// 0 while nothing has crashed; thread ids are above 0.
std::atomic<long> gCrashingThread{0};

// The Windows exception code that stands for a signal and its cause.
std::uint32_t CodeFor(int signal, int cause) {
  // The signal picks the group and si_code the exact cause: SIGFPE with FPE_INTDIV, an integer
  // division by zero, gives 0xC0000094.
  switch (signal) {
    case SIGSEGV: return 0xC0000005u;  // access violation
    case SIGBUS: return cause == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGILL:
      return cause == ILL_PRVOPC || cause == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
    case SIGFPE:
      switch (cause) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;  // invalid operation
      }
    default: return 0x40000015u;  // fatal application exit (abort)
  }
}

long CurrentThreadId() { return ::syscall(SYS_gettid); }

// Lets the first crash through; everything after it waits or dies.
void Dispatch(const CrashRecord& record, int signal) {
  const long self = CurrentThreadId();
  long expected = 0;
  // On failure the exchange puts the holder's id into expected, so expected == self below means
  // that this thread crashed again within its own handler.
  if (!gCrashingThread.compare_exchange_strong(expected, self)) {
    if (expected == self && signal != 0) {
      // The handler itself crashed: leave by the signal's own default action.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(signal, &dfl, nullptr);
      ::raise(signal);
    }
    // Reached without a signal when std::terminate is called inside the handler: status 128 + 6 =
    // 134.
    if (expected == self) signal_safe::Exit(128 + SIGABRT);
    // pause returns after each handled signal, hence the loop; the first thread's exit ends this
    // one too.
    for (;;) ::pause();
  }
  const CrashHandler handler = gHandler.load();
  if (handler) handler(record);
  // The shell's convention: SIGSEGV (11) gives 139. std::terminate passes signal 0 and is reported
  // like an abort, 134.
  signal_safe::Exit(128 + (signal ? signal : SIGABRT));
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  CrashRecord record;
  record.code = CodeFor(signal, info ? info->si_code : 0);
#if defined(__x86_64__)
  // The saved instruction pointer tells where the code was, not which data address it touched.
  if (context) record.address = static_cast<std::uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  if (info) record.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
  Dispatch(record, signal);
}

// Dispatch exits the process, so the abort that normally follows std::terminate, and its SIGABRT,
// do not come. The address stays 0, as no faulting instruction is known.
void OnTerminate() {
  CrashRecord record;
  record.code = kCxxExceptionCode;
  record.flags = 1;
  Dispatch(record, 0);
}

// Starts a program; the close-on-exec pipe carries the exec's error back, and its
// closing without a word tells that the exec succeeded.
pid_t Spawn(const char* path, char* const argv[], std::uint32_t* error) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = ErrorFromErrno(errno);
    return -1;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  // Unlike fork, _Fork runs no pthread_atfork handlers, which might wait for a lock the crashed
  // thread holds.
  const pid_t pid = ::_Fork();
  if (pid == 0) {
    // The crash signal is blocked while its handler runs, and an exec keeps the mask: the program
    // would start with that signal blocked.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    readEnd.Reset();
    ::execve(path, argv, environ);
    // Saved at once, before another call can change errno.
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.Get(), &err, sizeof err);
    ::_exit(127);
  }
  // While this process holds a write end, the read below would never see the pipe close after a
  // successful exec.
  writeEnd.Reset();
  if (pid < 0) {
    if (error) *error = ErrorFromErrno(errno);
    return -1;
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(readEnd.Get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // Four bytes are the errno of a failed exec; 0 bytes mean the pipe closed with the exec. The
  // failed child is exiting with 127 and is reaped here, so it leaves no zombie.
  if (n == static_cast<ssize_t>(sizeof err)) {
    ChildReaper(pid).Reap(true);
    if (error) *error = ErrorFromErrno(err);
    return -1;
  }
  return pid;
}

}  // namespace

void InstallCrashHandler(CrashHandler handler) {
  // Stored before the signals are hooked, so that a crash right after finds it.
  gHandler.store(handler);
  stack_t current{};
  // An alternate stack that this thread already has is kept.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = &OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(&OnTerminate);
}

// Call it ahead of a crash and keep the result: localtime_r may take locks and read time zone
// data, so it is not for use in a signal handler. Two hours east of UTC gives 7200.
std::int64_t GetUtcOffsetSeconds() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  return local.tm_gmtoff;
}

namespace signal_safe {

// Carries on after short writes and interruptions. On false, part of the data may already be
// written; size 0 is true without a call.
bool Write(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t UnixTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// A program killed by SIGKILL (9) gives 137, by ChildReaper's rule of 128 + signal.
int RunAndWait(const char* path, char* const argv[]) {
  const pid_t pid = Spawn(path, argv, nullptr);
  if (pid < 0) return -1;
  ChildReaper child(pid);
  child.Reap(true);
  return child.ExitCode();
}

// Returns once the exec has succeeded or failed, since Spawn waits on its pipe. The child's id is
// dropped, so nothing here reaps it.
bool Start(const char* path, char* const argv[], std::uint32_t* error) { return Spawn(path, argv, error) > 0; }

// _exit skips atexit functions, static destructors and stdio flushing, which could hang or fault
// on the crashed process's state.
void Exit(int status) { ::_exit(status); }

}  // namespace signal_safe
}  // namespace qx::platform
