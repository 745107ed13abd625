/*
 * Wraps another window system and hands the loop, frame windows and screen geometry through to it,
 * so a test works with real windows. Two calls end here: an address for the browser is stored and
 * reported as opened, and a message box is dropped, so none can cover the page or wait for an
 * answer.
 */
#pragma once
// The GTK window system for the window tests, except that addresses meant for
// the desktop's browser are only recorded.
#include <memory>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qx::test {

class RecordingWindowSystem : public platform::WindowSystem {
 public:
  explicit RecordingWindowSystem(std::unique_ptr<platform::WindowSystem> real) : pvt_real(std::move(real)) {}

  qx::platform::UiLoop& GetLoop() override { return pvt_real->GetLoop(); }
  std::unique_ptr<qx::platform::FrameWindow> CreateFrameWindow(qx::platform::FrameWindowEvents& events) override {
    return pvt_real->CreateFrameWindow(events);
  }
  std::vector<platform::Rect> GetMonitorRects() const override { return pvt_real->GetMonitorRects(); }
  platform::Rect GetWorkArea(const platform::Rect& near) const override { return pvt_real->GetWorkArea(near); }
  bool OpenUriOutside(const std::wstring& uri) override {
    opened.push_back(uri);
    return true;
  }
  void ShowMessageBox(const std::wstring&, const std::wstring&, BoxIcon) override {}

  // In the order of the requests, with repeats kept.
  std::vector<std::wstring> opened;

 private:
  std::unique_ptr<platform::WindowSystem> pvt_real;
};

}  // namespace qx::test
