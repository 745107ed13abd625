#pragma once
// The duty to reap a started child process, done exactly once. The owner reaps it
// (Reap), hands it to a background thread that reaps it when it ends (Detach), or,
// when it goes with the child still unreaped, ends the child and reaps it: no child
// is left a zombie, and a process id is never waited for twice (once reaped, the
// number may already name another process). Moving hands the duty on.
#include <cstdint>

namespace qx::platform {

class ChildReaper {
 public:
  ChildReaper() = default;
  explicit ChildReaper(int pid) noexcept : pvt_pid(pid) {}
  ~ChildReaper() { Kill(); }
  ChildReaper(ChildReaper&& other) noexcept;
  // Ends and reaps this object's own child first.
  ChildReaper& operator=(ChildReaper&& other) noexcept;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // The child's id, also after it was reaped; 0 without a child.
  int Id() const { return pvt_pid; }
  bool HasChild() const { return pvt_pid > 0; }
  bool IsReaped() const { return pvt_reaped; }

  // Collects the child's end if it has come; with block, waits for it. True once
  // the child is reaped, also when it turns out to be reaped elsewhere (exit code
  // -1 then). Only system calls that are safe in a signal handler.
  bool Reap(bool block) noexcept;
  // Ends a child not yet reaped at once (SIGKILL) and reaps it.
  void Kill() noexcept;
  // Lets the child run on by itself; a background thread reaps it when it ends.
  // This object has no child afterwards.
  void Detach();

  // Once reaped: the exit code, or 128 + the signal that ended it.
  int ExitCode() const { return pvt_exitCode; }
  // Once reaped: the peak resident memory of the child and of the children it waited
  // for, in bytes.
  std::uint64_t PeakMemoryBytes() const { return pvt_peakMemory; }

 private:
  int pvt_pid = 0;
  bool pvt_reaped = false;
  int pvt_exitCode = -1;
  std::uint64_t pvt_peakMemory = 0;
};

}  // namespace qx::platform
