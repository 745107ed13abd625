#include "App/LauncherSeams.h"

#include <mutex>

#include "Base/qxFileOps.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/PeerStatisticsAccumulation.h"
#include "Stats/StatisticsCollector.h"

namespace qx::app {

void MarkStatisticsInterrupted() {
  try {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    // The collector's lock comes before the preferences lock. A thread that holds
    // the preferences lock must not wait for it: another thread may hold it and
    // wait for the preferences. Such a thread marks only when the lock is free.
    std::unique_lock guard(collector.GetLock(), std::defer_lock);
    if (utils::LauncherInfoSingle::IsLockedByCurrentThread()) {
      if (!guard.try_lock()) return;
    } else {
      guard.lock();
    }
    collector.MarkInterrupted();
  } catch (...) {
    // Statistics never stop a file operation.
  }
}

void InstallLauncherSeams() {
  utils::SetFileRetryObserver(&MarkStatisticsInterrupted);
  stats::InstallPeerStatisticsCollector();
  StatisticsCollector& collector = StatisticsCollector::Instance();
  std::lock_guard guard(collector.GetLock());
  // Called with the collector's lock held, which comes before the preferences lock.
  collector.SetCurrentPartSource(
      [] { return utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetCurrentPart().ToUtf8(); });
}

}  // namespace qx::app
