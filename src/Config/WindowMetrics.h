#pragma once
// What the configuration asks of the window: the size the page declares for its
// body and the largest monitor. The window implements it; tests use a fake.
#include <cstdint>

struct MonitorSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class WindowMetrics {
 public:
  virtual ~WindowMetrics() = default;
  // The page body's declared size: 800 by 580 when it declares none, 0 before any page loaded.
  virtual std::int32_t GetDocumentWidth() const = 0;
  virtual std::int32_t GetDocumentHeight() const = 0;
  // The monitor with the largest area (the first of equals); 0 by 0 without monitors.
  virtual MonitorSize GetLargestMonitorRect() const = 0;

  // The process's provider; null until the window sets one.
  static WindowMetrics* Current();
  static void SetCurrent(WindowMetrics* metrics);
};
