#pragma once
// The lock that the launcher processes of one game folder share over their files:
// the preferences file, its staged copy and the app-type file are read, written and
// renamed under it. It is the named mutex "qxlcfglock_" followed by the location
// id, held from construction to destruction, and always taken after the
// preferences lock.
#include <cstdint>

#include "Base/qxNamedMutex.h"

namespace qx::utils {

class InfoFileLock {
 public:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  // Waits up to timeoutMs. A lock that cannot be made or taken leaves the caller's
  // file operation unguarded, not undone: IsHeld tells.
  explicit InfoFileLock(std::uint32_t timeoutMs = kInfinite);
  InfoFileLock(const InfoFileLock&) = delete;
  InfoFileLock& operator=(const InfoFileLock&) = delete;

  bool IsHeld() const { return pvt_held; }

 private:
  ipc::NamedMutex pvt_mutex;
  bool pvt_held;
};

}  // namespace qx::utils
