#pragma once
// Spawn settings that do not depend on the program: every signal at its default
// and none blocked in the child, whatever this process has set or inherited
// (a program started in the background of a shell has SIGINT ignored).
#include <signal.h>
#include <spawn.h>

namespace qx::platform {

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&pvt_attr);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&pvt_attr, &all);
    ::posix_spawnattr_setsigmask(&pvt_attr, &none);
    ::posix_spawnattr_setflags(&pvt_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&pvt_attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &pvt_attr; }

 private:
  posix_spawnattr_t pvt_attr;
};

}  // namespace qx::platform
