/*
 * Guards one stopwatch with a lock, so that one thread can start it while others ask about the
 * limits. Until Start, both limits answer false.
 */
#include "Stats/ShutdownWatch.h"

namespace stats {

void ShutdownWatch::Start() {
  std::lock_guard guard(pvt_lock);
  if (!pvt_watch.IsRunning()) pvt_watch.Start();
}

bool ShutdownWatch::IsRunning() const {
  std::lock_guard guard(pvt_lock);
  return pvt_watch.IsRunning();
}

bool ShutdownWatch::ShouldAbort() const {
  std::lock_guard guard(pvt_lock);
  return pvt_watch.IsRunning() && pvt_watch.GetSeconds() >= kAbortSeconds;
}

bool ShutdownWatch::HasGoneOnTooLong() const {
  std::lock_guard guard(pvt_lock);
  // Strictly more: a reading of 2 still passes, 3 does not.
  return pvt_watch.IsRunning() && pvt_watch.GetSeconds() > kGiveUpAfterSeconds;
}

}  // namespace stats
