#pragma once
// Statistics that only record: each event the collector's table counts, in the
// order the run (on any thread) sends them; the installation id is "install-id".
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Activities/CollectorStatistics.h"
#include "Activities/UpdateStatistics.h"
#include "Support/EventKinds.h"

namespace qx::test {

class RecordingStatistics : public UpdateStatistics {
 public:
  using Events = std::vector<UpdateEvent>;
  using Kinds = std::vector<std::string>;

  qx::String InstallationId() override { return L"install-id"; }
  void Count(const UpdateEvent& event) override {
    if (!CollectorStatistics::Counts(event)) return;
    std::lock_guard guard(pvt_lock);
    pvt_events.push_back(event);
  }
  // What the launcher tells around its runs is no run's event.
  void Count(const LauncherEvent&) override {}

  Events TakeEvents() {
    std::lock_guard guard(pvt_lock);
    return std::exchange(pvt_events, {});
  }
  // The kinds' names only.
  Kinds Take() {
    Kinds kinds;
    for (const UpdateEvent& event : TakeEvents()) kinds.push_back(KindName(event));
    return kinds;
  }

 private:
  std::mutex pvt_lock;
  Events pvt_events;
};

}  // namespace qx::test
