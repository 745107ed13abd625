/*
 * Owns one child process id and collects its exit code and peak memory once. Reap looks or blocks,
 * Kill ends the child and then reaps it, and Detach leaves the wait to a background thread. Once
 * reaped, the id is not signalled or waited for again, since it may by then name another process.
 */
#include "Platform/ChildReaper.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace qx::platform {

ChildReaper::ChildReaper(ChildReaper&& other) noexcept
    : pvt_pid(std::exchange(other.pvt_pid, 0)),
      pvt_reaped(std::exchange(other.pvt_reaped, false)),
      pvt_exitCode(std::exchange(other.pvt_exitCode, -1)),
      pvt_peakMemory(std::exchange(other.pvt_peakMemory, 0)) {}

ChildReaper& ChildReaper::operator=(ChildReaper&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before the other one is taken over.
    Kill();
    pvt_pid = std::exchange(other.pvt_pid, 0);
    pvt_reaped = std::exchange(other.pvt_reaped, false);
    pvt_exitCode = std::exchange(other.pvt_exitCode, -1);
    pvt_peakMemory = std::exchange(other.pvt_peakMemory, 0);
  }
  return *this;
}

bool ChildReaper::Reap(bool block) noexcept {
  if (pvt_pid <= 0 || pvt_reaped) return true;
  int status = 0;
  rusage usage{};
  pid_t r;
  do {
    r = ::wait4(pvt_pid, &status, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  pvt_reaped = true;
  if (r < 0) {
    // Reaped elsewhere (or never ours): nothing more to learn.
    pvt_exitCode = -1;
    return true;
  }
  // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 137.
  pvt_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux reports ru_maxrss in kilobytes.
  pvt_peakMemory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
  return true;
}

void ChildReaper::Kill() noexcept {
  if (pvt_pid <= 0 || pvt_reaped) return;
  ::kill(pvt_pid, SIGKILL);
  Reap(true);
}

void ChildReaper::Detach() {
  // Takes the id out first: the assignment below calls Kill, which must find no child here.
  const int pid = std::exchange(pvt_pid, 0);
  const bool running = pid > 0 && !pvt_reaped;
  *this = ChildReaper();
  // The thread owns the duty from its start; a thread that cannot start leaves the
  // child unreaped rather than ended.
  if (running) std::thread([pid] { ChildReaper(pid).Reap(true); }).detach();
}

}  // namespace qx::platform
