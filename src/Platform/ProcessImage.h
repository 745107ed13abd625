#pragma once
// A program made ready to take this process's place (execve): it keeps the process id,
// the parent, the session, the process group and the three standard streams, so that
// whoever started or waits for this process waits for the program now. It gets no
// other descriptor of this process and no blocked signal (but those passed or held on
// purpose), and the environment the programs the launcher starts get. Every text is copied when it is made, and replacing takes
// nothing but system calls, so it may happen at the very end of the process, once
// everything else is torn down.
#include <memory>
#include <string>
#include <vector>

#include "Platform/TakeOverWatch.h"

namespace qx::platform {

class ProcessImage {
 public:
  // The program is a path; the arguments follow the program's own name.
  ProcessImage(const std::wstring& program, const std::vector<std::wstring>& arguments);
  // Closes the descriptors it was given: the process goes on without them.
  ~ProcessImage();
  ProcessImage(const ProcessImage&) = delete;
  ProcessImage& operator=(const ProcessImage&) = delete;

  // The descriptor goes over to the program too (this object's from now on), and the
  // program's environment names it: "<variable>=<number>".
  void PassDescriptor(int fd, const char* variable);
  // The end signals (SIGTERM, SIGINT, SIGHUP) stay blocked across the replacement: one
  // that comes on the way waits, pending, for the program to take them over.
  void HoldEndSignals() { pvt_holdEndSignals = true; }

  // Whether the program is a file this user may run; false with the last error set.
  bool CanRun() const;

  // The watcher started just before the program replaces this process: it puts the
  // file the program replaced back when the program does not take over (TakeOverWatch).
  void SetTakeOverWatch(std::unique_ptr<TakeOverWatch> watch) { pvt_watch = std::move(watch); }
  const TakeOverWatch* GetTakeOverWatch() const { return pvt_watch.get(); }

  // Replaces this process with the program; returns only when that failed, with the
  // errno value. The process's own descriptors are marked close-on-exec first, so one
  // whose replacement failed should only report and end.
  int Replace() const noexcept;

  const std::string& Program() const { return pvt_texts.front(); }
  // The arguments after the program's name, as the program gets them.
  std::vector<std::string> Arguments() const { return {pvt_texts.begin() + 1, pvt_texts.end()}; }

 private:
  std::vector<std::string> pvt_texts;  // the program, then its arguments
  std::vector<char*> pvt_argv;
  std::vector<std::string> pvt_environment;
  std::vector<char*> pvt_envp;
  std::vector<int> pvt_passed;
  bool pvt_holdEndSignals = false;
  std::unique_ptr<TakeOverWatch> pvt_watch;
};

}  // namespace qx::platform
