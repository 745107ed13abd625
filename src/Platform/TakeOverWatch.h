#pragma once
// A program that was put in place of an older one (the launcher's new version) proves
// that it starts before the older file is let go. The older file waits under a name of
// its own (kept) while a watcher process waits for the new program: once the new program
// has taken over, it removes the kept file and the watcher ends. When the new program
// ends first, or has not taken over by the deadline, the watcher puts the kept file back
// under its name, kills the new program if it still runs and, when a fallback is given,
// becomes that program (the older one, started again).
//
// The watcher holds nothing of the process that starts it: no descriptor (so no lock the
// new program waits for), none of its pipes unless it is to become the fallback, and a
// session of its own, so that the signals that end a terminal's programs leave it at its
// work. It does that work with system calls only, so it may be started from a process
// with threads, and at the very end of a process just before the process is replaced.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

class TakeOverWatch {
 public:
  // kept: the older file under its own name; target: the name it goes back to.
  TakeOverWatch(const std::wstring& kept, const std::wstring& target, std::uint32_t deadlineMs);
  TakeOverWatch(const TakeOverWatch&) = delete;
  TakeOverWatch& operator=(const TakeOverWatch&) = delete;

  // The program the watcher becomes once the kept file is back; it gets the standard
  // output and error of the process that started the watcher.
  void SetFallback(const std::wstring& program, const std::vector<std::wstring>& arguments);

  // Starts the program as StartProgram does, and the watcher over it: the program's
  // id, or 0 with the last error set (then no watcher runs). A watcher that cannot be
  // started leaves the program running unwatched (*watched false).
  std::uint32_t StartWatched(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             bool* watched) const;

  // Starts the watcher over this process, whose image is replaced next: 0, or the
  // errno value that kept the watcher from starting.
  int WatchThisProcess() const noexcept;

  const std::string& Kept() const { return pvt_kept; }
  const std::string& Target() const { return pvt_target; }

 private:
  // Takes both descriptors over (they are closed in this process): the watched
  // process's and the kept file's, opened before the new program could touch it.
  int pvt_Start(int processFd, int keptFd) const noexcept;
  [[noreturn]] void pvt_Watch(int processFd, int keptFd) const noexcept;

  std::string pvt_kept;
  std::string pvt_target;
  std::string pvt_folder;
  std::uint32_t pvt_deadlineMs;
  std::vector<std::string> pvt_fallback;  // the program, then its arguments; empty: none
  std::vector<char*> pvt_fallbackArgv;
  std::vector<std::string> pvt_environment;
  std::vector<char*> pvt_envp;
};

}  // namespace qx::platform
