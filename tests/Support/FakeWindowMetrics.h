#pragma once
#include "Config/WindowMetrics.h"

namespace qx::test {

// Window metrics with fixed answers; installs itself as the process's provider
// for its lifetime.
class FakeWindowMetrics : public WindowMetrics {
 public:
  FakeWindowMetrics(std::int32_t docWidth, std::int32_t docHeight, MonitorSize monitor)
      : pvt_width(docWidth), pvt_height(docHeight), pvt_monitor(monitor) {
    WindowMetrics::SetCurrent(this);
  }
  ~FakeWindowMetrics() override { WindowMetrics::SetCurrent(nullptr); }

  std::int32_t GetDocumentWidth() const override { return pvt_width; }
  std::int32_t GetDocumentHeight() const override { return pvt_height; }
  MonitorSize GetLargestMonitorRect() const override { return pvt_monitor; }

 private:
  std::int32_t pvt_width;
  std::int32_t pvt_height;
  MonitorSize pvt_monitor;
};

}  // namespace qx::test
