#pragma once
// Starting a program in a new process, by a child that shares this process's memory
// until its exec, as posix_spawn's does. posix_spawn cannot make a child that ends
// with its parent; this can: a helper the launcher starts (a diff program, a copy of
// itself for one operation) must not run on, writing its files, once the launcher is
// gone, however it went (SIGKILL included).
#include <sys/types.h>

#include <string>

namespace qx::platform {

struct ChildSpawn {
  // A path, or a bare name looked up in PATH as execvp does.
  std::string program;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // 1 or 2: that stream of the child is captureFd; -1: neither is.
  int capturedStream = -1;
  int captureFd = -1;
  // Empty: this process's current folder.
  std::string workingFolder;
  // The child gets no descriptor of this process beyond its three streams.
  bool closeInherited = false;
  // The child is killed when the thread that starts it ends, and so when this process
  // ends. A child started by a thread that may end before it must not ask for this.
  bool endsWithParent = false;
  // The child leads a session (and a process group) of its own, without a controlling
  // terminal: closing the terminal this process runs in, or ending its process group,
  // leaves the child running.
  bool ownSession = false;
};

// Starts the child with standard input (and standard output, unless it is the captured
// stream) on /dev/null, every signal at its default and none blocked, whatever this
// process has set or inherited. The child's id, or -1 with the errno value that kept it
// from starting (the exec's included) in *error.
pid_t SpawnChild(const ChildSpawn& spawn, int* error);

}  // namespace qx::platform
