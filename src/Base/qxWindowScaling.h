#pragma once
// The window scale steps (window_scaling) and their application to the window:
// step 0 means the same as step 1 (100 %), each further step adds 25 % up to
// step 5 (200 %).
#include <cstdint>
#include <optional>

#include "Base/qxString.h"

enum WINDOW_SCALING : std::int32_t {
  WINDOW_SCALING_DEFAULT = 0,
  WINDOW_SCALING_100 = 1,
  WINDOW_SCALING_125 = 2,
  WINDOW_SCALING_150 = 3,
  WINDOW_SCALING_175 = 4,
  WINDOW_SCALING_200 = 5,
};

namespace qx::utils {

// What the scaling asks of the main frame window; the window implements it.
class ScalableWindow {
 public:
  virtual ~ScalableWindow() = default;
  // Whether the active view is the launcher's HTML view.
  virtual bool HasHtmlView() const = 0;
  // Asks the view for an optical zoom in percent; the zoom the view reports
  // back, nothing when it reports none.
  virtual std::optional<std::int32_t> ExecOpticalZoom(std::int32_t percent) = 0;
  // Resizes the frame without moving it, then centres it.
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  virtual void Center() = 0;
};

// The step, or 1 for 0.
std::int32_t ValidScale(std::int32_t step);
// The value when it lies from 0 to 5, else 1.
std::int32_t ClampScale(std::int32_t value);
double GetScaleFactor(std::int32_t step);
// The size times the factor, rounded down.
std::int32_t ScaleSize(std::int32_t size, std::int32_t step);
std::int32_t GetScalePercent(std::int32_t step);
// "125%"; step 0 counts as 1.
String FormatScalePercent(std::int32_t step);
// A decimal number, clamped; any other text logs a warning and gives 1.
std::int32_t ParseScale(const String& text);
WINDOW_SCALING ParseScaleSetting(const String& value);
// Whether the size, scaled, fits the largest monitor (its full rectangle).
bool FitsLargestMonitor(std::int32_t width, std::int32_t height, std::int32_t step);
bool IsHtmlZoomSupported();
// Zooms the view and sizes the frame to the scaled page; false (window unchanged)
// when the view is not the HTML view, has no zoom, or does not apply it.
bool SetHtmlViewScaling(ScalableWindow* frame, std::int32_t step);

}  // namespace qx::utils
