#include "App/ProcessObjects.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Actions/Cleanup/ProtectedFiles.h"
#include "Activities/CollectorStatistics.h"
#include "App/TorrentSession.h"
#include "Archive/SevenZipLibrary.h"
#include "Base/LogLineQueue.h"
#include "Base/qxProcessInfo.h"
#include "Base/qxUniqueNames.h"
#include "Firewall/FirewallErrorReporter.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsManager.h"

namespace qx::app {
namespace {

// The statistics manager builds libcurl's global state before itself, so that the
// state outlives the manager's senders; the collector that sends through it comes
// after it, so that it goes first. The torrent session comes last, so that it goes
// first, while the log-line queue its shutdown writes to is still there.
constexpr ProcessObject kObjects[] = {
    {"LogLineQueue", [] { LogLineQueue::Instance(); }},
    {"ProtectedFiles", [] { KeptUpdateFiles(); }},
    {"StatisticsManager", [] { StatisticsSender(); }},
    {"StatisticsCollector", [] { ProcessStatistics(); }},
    // Gone before the collector it reaches.
    {"RunStatistics", [] { RunStatistics(); }},
    // Read from the registry before this run writes keys of its own.
    {"FirstGameFlag", [] { stats::IsFirstGame(); }},
    {"FirewallErrorReporter", [] { ::FirewallErrorReporter::Instance(); }},
    {"UniqueNames", [] { utils::UniqueNames::Instance(); }},
    {"SevenZipLibrary", [] { archive::SevenZipLibrary::Instance(); }},
    {"ProcessInfo", [] { utils::ProcessInfo::Instance(); }},
    {"TorrentSession", [] { TorrentSession(); }},
};
constexpr std::size_t kCount = sizeof(kObjects) / sizeof(kObjects[0]);

std::atomic<TeardownObserver> gObserver{nullptr};
// Objects whose exit marker has not run yet.
std::atomic<std::size_t> gPending{0};

// Registered right after its object was built, so it runs just before that
// object's destructor; the markers run in reverse order of registration.
void OnExitMarker() {
  const std::size_t index = gPending.fetch_sub(1) - 1;
  if (const TeardownObserver observer = gObserver.load()) observer(kObjects[index].name);
}

}  // namespace

ProtectedFiles& KeptUpdateFiles() {
  static ProtectedFiles files;
  return files;
}

StatisticsManager& StatisticsSender() {
  static StatisticsManager sender;
  return sender;
}

StatisticsCollector& ProcessStatistics() {
  static StatisticsCollector collector(StatisticsSender());
  return collector;
}

UpdateStatistics& RunStatistics() {
  static CollectorStatistics statistics(ProcessStatistics());
  return statistics;
}

const ProcessObject* ProcessObjects(std::size_t* count) {
  if (count != nullptr) *count = kCount;
  return kObjects;
}

void BuildProcessObjects(TeardownObserver observer) {
  static std::once_flag once;
  std::call_once(once, [observer] {
    gObserver.store(observer);
    for (const ProcessObject& object : kObjects) {
      object.build();
      if (observer == nullptr) continue;
      gPending.fetch_add(1);
      std::atexit(&OnExitMarker);
    }
  });
}

}  // namespace qx::app
