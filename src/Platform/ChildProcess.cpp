/*
 * Starts programs, optionally with a pipe on one of their output streams, and follows them to
 * their end. The public starters all lead to pvt_Start and differ in the captured stream, the
 * inherited descriptors and whether the child ends with its parent. The object then holds the
 * reaper that owns the process id, a process descriptor that makes timed waits possible, and the
 * read end of the pipe. Waiting goes through pvt_Reap, which collects the exit status and drops
 * the process descriptor.
 */
#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "Platform/ArgumentVector.h"
#include "Platform/ChildSpawn.h"
#include "Platform/EngineEnvironment.h"
#include "Platform/Errors.h"
#include "Platform/NamedEvent.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// A process descriptor becomes readable when the process ends, so poll can wait for it with a
// time-out. Where the system call is not available the result is invalid, and Wait and
// WaitUntilEndedOr look at the child at intervals instead.
UniqueFd OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#else
  (void)pid;
#endif
  return UniqueFd();
}

}  // namespace

ChildProcess ChildProcess::Start(const std::wstring& program, const std::vector<std::wstring>& args,
                                 bool captureErrorOutput, const std::wstring& workingFolder, bool closeInherited) {
  return pvt_Start(program, args, captureErrorOutput ? 2 : -1, workingFolder, closeInherited, true);
}

ChildProcess::Outcome ChildProcess::RunWithin(const std::wstring& program, const std::vector<std::wstring>& args,
                                              std::uint32_t limitMs, std::size_t maxKeep) {
  Outcome outcome;
  ChildProcess child = Start(program, args, true, std::wstring(), true);
  if (!child.IsStarted()) return outcome;
  outcome.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Rounds up: with 0.3 ms to go it gives 1, not 0, which would end the reading before the
  // deadline.
  const auto left = [&deadline]() -> std::uint32_t {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
  };
  // Reads before waiting, because a helper that has filled the pipe would block in its write and
  // not end. Output beyond maxKeep is still read, then dropped. The helper may close its error
  // output and run on, so the wait below uses what is left of the same deadline.
  while (left() > 0 && child.ReadErrorOutput(outcome.errorOutput, left(), maxKeep)) {
  }
  outcome.ended = child.Wait(left());
  if (!outcome.ended) {
    child.Terminate();
    // The exit code stays -1 for a helper ended at the limit.
    return outcome;
  }
  outcome.exitCode = child.ExitCode();
  return outcome;
}

ChildProcess ChildProcess::StartCapturingOutput(const std::wstring& program, const std::vector<std::wstring>& args,
                                                const std::wstring& workingFolder) {
  return pvt_Start(program, args, 1, workingFolder, false, true);
}

ChildProcess ChildProcess::StartIndependent(const std::wstring& program, const std::vector<std::wstring>& args,
                                            const std::wstring& workingFolder, bool closeInherited) {
  return pvt_Start(program, args, -1, workingFolder, closeInherited, false);
}

ChildProcess ChildProcess::pvt_Start(const std::wstring& program, const std::vector<std::wstring>& args,
                                     int capturedStream, const std::wstring& workingFolder, bool closeInherited,
                                     bool endsWithParent) {
  const bool capture = capturedStream >= 0;
  const ArgumentVector argv(args);

  int pipeEnds[2] = {-1, -1};
  if (capture && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return ChildProcess();
  }
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);

  const ChildEnvironment environment;
  ChildSpawn spawn;
  spawn.program = ToSystemBytes(program);
  // This points into argv, which therefore has to live until SpawnChild returns.
  spawn.argv = argv.Get();
  spawn.envp = environment.Get();
  spawn.capturedStream = capturedStream;
  spawn.captureFd = writeEnd.Get();
  spawn.workingFolder = ToSystemBytes(workingFolder);
  spawn.closeInherited = closeInherited;
  spawn.endsWithParent = endsWithParent;
  // What outlives this process does not die with its terminal or its process group either.
  spawn.ownSession = !endsWithParent;
  int error = 0;
  const pid_t pid = SpawnChild(spawn, &error);
  // As long as this process held a write end, the read end would not report the end of the output
  // after the child has gone.
  writeEnd.Reset();
  if (pid < 0) {
    SetLastErrorFromErrno(error);
    return ChildProcess();
  }

  ChildProcess child;
  child.pvt_child = ChildReaper(pid);
  child.pvt_pidFd = OpenPidFd(pid);
  child.pvt_errorFd = std::move(readEnd);
  return child;
}

// True means that reading may go on, also when the time ran out or a signal interrupted the call
// and nothing was appended. At the end of the output or on a read error the pipe is closed, so
// later calls return false at once.
bool ChildProcess::ReadErrorOutput(std::string& text, std::uint32_t timeoutMs, std::size_t maxKeep) {
  if (!pvt_errorFd.IsValid()) return false;
  pollfd p{pvt_errorFd.Get(), POLLIN, 0};
  const int timeout = timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs);
  const int n = ::poll(&p, 1, timeout);
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(pvt_errorFd.Get(), buffer, sizeof buffer);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    pvt_errorFd.Reset();
    return false;
  }
  if (got == 0) {
    pvt_errorFd.Reset();
    return false;
  }
  // With 4000 bytes in text and maxKeep 4096, a read of 500 bytes adds 96 and drops the rest.
  const std::size_t room = text.size() < maxKeep ? maxKeep - text.size() : 0;
  text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  return true;
}

bool ChildProcess::pvt_Reap(bool block) {
  if (!pvt_child.Reap(block)) return false;
  pvt_pidFd.Reset();
  return true;
}

// An object without a child counts as ended. A time-out of 0 only looks and does not wait.
bool ChildProcess::Wait(std::uint32_t timeoutMs) {
  if (!pvt_child.HasChild() || pvt_child.IsReaped()) return true;
  if (timeoutMs == kInfinite) return pvt_Reap(true);
  if (pvt_pidFd.IsValid()) {
    pollfd p{pvt_pidFd.Get(), POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(timeoutMs));
    } while (n < 0 && errno == EINTR);
    // A readable descriptor means that the child has ended, so the blocking reap does not hold.
    // After a time-out, one more look catches a child that ended just then.
    return n > 0 ? pvt_Reap(true) : pvt_Reap(false);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pvt_Reap(false)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Terminate() {
  pvt_child.Kill();
  pvt_pidFd.Reset();
}

ChildProcess::WaitResult ChildProcess::WaitUntilEndedOr(const LocalEvent& stop) {
  if (!pvt_child.HasChild() || pvt_child.IsReaped()) return WaitResult::Ended;
  if (!stop.pvt_fd.IsValid()) return WaitResult::Failed;
  for (;;) {
    pollfd p[2] = {{stop.pvt_fd.Get(), POLLIN, 0}, {pvt_pidFd.Get(), POLLIN, 0}};
    // Without a process descriptor the child is looked at now and then.
    const int n = ::poll(p, pvt_pidFd.IsValid() ? 2 : 1, pvt_pidFd.IsValid() ? -1 : 50);
    if (n < 0 && errno != EINTR) {
      SetLastErrorFromErrno();
      return WaitResult::Failed;
    }
    // The stop event wins when both are ready; the child is then not reaped here. The event is not
    // read, so it stays set.
    if (n > 0 && (p[0].revents & POLLIN) != 0) return WaitResult::Stopped;
    // Also reached after a signal or the 50 ms time-out, so the reap, not poll, decides whether
    // the child has ended.
    if (pvt_Reap(false)) return WaitResult::Ended;
  }
}

// The read end of the pipe closes too, so a child with a captured stream can no longer write to
// it.
void ChildProcess::Detach() {
  pvt_child.Detach();
  pvt_pidFd.Reset();
  pvt_errorFd.Reset();
}

std::optional<std::uint64_t> ChildProcess::BytesRead() const {
  // After the reap the system may give the id to another process, whose numbers would be read
  // instead.
  if (!pvt_child.HasChild() || pvt_child.IsReaped()) return std::nullopt;
  std::ifstream io("/proc/" + std::to_string(pvt_child.Id()) + "/io");
  std::string key;
  std::uint64_t value = 0;
  // The file holds pairs such as "rchar: 4096". If it cannot be opened, the first extraction fails
  // and the result is empty.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

}  // namespace qx::platform
