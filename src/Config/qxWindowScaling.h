#pragma once
// The window's zoom steps: 0 (the default) and 1 mean 100 %, then 125, 150,
// 175 and 200 % for steps 2 to 5.
#include <cstdint>

#include "Base/qxString.h"

// The window_scaling preference: a step as above.
enum WINDOW_SCALING : std::int32_t {
  WINDOW_SCALING_DEFAULT = 0,
  WINDOW_SCALING_100 = 1,
  WINDOW_SCALING_125 = 2,
  WINDOW_SCALING_150 = 3,
  WINDOW_SCALING_175 = 4,
  WINDOW_SCALING_200 = 5,
};

namespace qx::utils {

// The step, or 1 for 0.
std::int32_t ValidScale(std::int32_t step);
// The value when it lies from 0 to 5, else 1.
std::int32_t ClampScale(std::int32_t value);
double GetScaleFactor(std::int32_t step);
// The size times the step's factor, rounded down.
std::int32_t ScaleSize(std::int32_t size, std::int32_t step);
std::int32_t GetScalePercent(std::int32_t step);
// "100%" .. "200%".
String FormatScalePercent(std::int32_t step);
// A whole decimal text, clamped; anything else is logged as a warning and gives 1.
std::int32_t ParseScale(const wchar_t* text);
// The step of a settings node's text, as ParseScale reads it.
WINDOW_SCALING ParseScaleSetting(const String& value);
// Whether the page's size at the step fits the largest monitor (its full rectangle).
bool FitsLargestMonitor(std::int32_t width, std::int32_t height, std::int32_t step);
inline bool FitsWorkArea(std::int32_t width, std::int32_t height, std::int32_t step) {
  return FitsLargestMonitor(width, height, step);
}
// Whether the page engine zooms; asked once.
bool IsHtmlZoomSupported();

}  // namespace qx::utils
