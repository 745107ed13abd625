#include "Torrent/SessionWake.h"

#include <utility>

namespace qx::ptp {

void SessionWake::Set(std::function<void()> wake) {
  std::function<void()> replaced;
  std::lock_guard guard(pvt_lock);
  // What the old wake-up holds goes after the lock is released.
  replaced = std::exchange(pvt_wake, std::move(wake));
}

void SessionWake::Wake() {
  // Held while the wake-up runs, so that Set waits for a call under way.
  std::lock_guard guard(pvt_lock);
  if (pvt_wake) pvt_wake();
}

}  // namespace qx::ptp
