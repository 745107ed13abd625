#pragma once
// What the install action's source files share inside the actions library.
#include <mutex>

#include "Stats/StatisticsCollector.h"

namespace qx::install {

// Runs a call into the statistics collector under its lock; statistics never
// stop an install, so anything it throws is dropped.
template <typename Fn>
void WithCollector(Fn&& fn) {
  try {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    std::lock_guard<std::mutex> guard(collector.GetLock());
    fn(collector);
  } catch (...) {
  }
}

inline void MarkStatisticsInterrupted() {
  WithCollector([](StatisticsCollector& collector) { collector.MarkInterrupted(); });
}

}  // namespace qx::install
