#include "Stats/StatisticsCollector.h"

#include "Stats/StatisticsManager.h"

namespace {

// Built before main like the other process-wide statistics objects.
[[maybe_unused]] StatisticsCollector& gCollectorAtStartUp = StatisticsCollector::Instance();

}  // namespace

StatisticsCollector& StatisticsCollector::Instance() {
  static StatisticsCollector collector;
  return collector;
}

void StatisticsCollector::MarkInterrupted() {
  MarkPhaseInterrupted(pvt_reportPhase);
  MarkPartInterrupted(pvt_partPhase);
}

void StatisticsCollector::MarkPhaseInterrupted(std::int32_t phase) {
  auto report = GetLockedStatisticsReport();
  switch (phase) {
    case PHASE_DOWNLOAD: report->download_interrupted = true; break;
    case PHASE_UNPACK: report->unpack_interrupted = true; break;
    case PHASE_INSTALL: report->bdiffs_interrupted = true; break;
    default: break;
  }
}

void StatisticsCollector::MarkPartInterrupted(std::int32_t phase) {
  if (phase != PHASE_DOWNLOAD && phase != PHASE_UNPACK && phase != PHASE_INSTALL) return;
  if (!pvt_currentPart) return;
  const std::string part = pvt_currentPart();
  auto data = GetLockedStatisticsUpdateData();
  switch (phase) {
    case PHASE_DOWNLOAD: data->download_records[part].interrupted = true; break;
    case PHASE_UNPACK: data->unpack_records[part].interrupted = true; break;
    default: data->install_records[part].interrupted = true; break;
  }
}
