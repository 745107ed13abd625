/*
 * Holds the process-wide metrics provider in an atomic pointer that it does not own.
 */
#include "Config/WindowMetrics.h"

#include <atomic>

namespace {
std::atomic<WindowMetrics*> gMetrics{nullptr};
}

WindowMetrics* WindowMetrics::Current() { return gMetrics.load(); }

void WindowMetrics::SetCurrent(WindowMetrics* metrics) { gMetrics.store(metrics); }
