#pragma once
// A full disk without privileges: a small file system over one folder of a game, in
// a mount namespace of the launcher's own (unshare -rm, then mount -t tmpfs).
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace qx::test {

struct SmallDisk {
  std::string folder;  // relative to the game folder
  std::string size;    // as tmpfs takes it ("64k"); empty for none
};

// The shell line that mounts the small disk and then runs the program: sh -c with it,
// then "sh", the size, the folder's path, the program and what the line adds.
inline constexpr const char* kSmallDiskMount = "mount -t tmpfs -o size=$1 tmpfs \"$2\" && exec \"$3\"";

// Whether this machine lets a process mount a tmpfs in a user namespace of its own.
inline bool SmallDisksWork() {
  static const bool works = [] {
    if (!std::filesystem::exists("/usr/bin/unshare")) return false;
    TempDir probe;
    ChildProcess child("/usr/bin/unshare",
                       {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", probe.Path().string()});
    child.ReadAll(std::chrono::seconds(20));
    const std::optional<int> status = child.Wait(std::chrono::seconds(20));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }();
  return works;
}

}  // namespace qx::test
