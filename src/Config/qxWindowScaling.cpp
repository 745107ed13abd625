/*
 * Turns a zoom step into a factor, a percentage or a scaled size, and reads a step from text. Both
 * the parsed text and the factor lookup go through ClampScale, so a step outside 0 to 5 behaves as
 * 100 %.
 */
#include "Config/qxWindowScaling.h"

#include <boost/lexical_cast.hpp>
#include <cmath>

#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Config/WindowMetrics.h"

namespace qx::utils {

std::int32_t ValidScale(std::int32_t step) { return step == 0 ? 1 : step; }

std::int32_t ClampScale(std::int32_t value) { return value >= 0 && value <= 5 ? value : 1; }

double GetScaleFactor(std::int32_t step) {
  // Indexed by the step itself; ClampScale's upper bound of 5 must stay the last index here.
  static const double kFactors[] = {1.0, 1.0, 1.25, 1.5, 1.75, 2.0};
  return kFactors[ClampScale(step)];
}

std::int32_t ScaleSize(std::int32_t size, std::int32_t step) {
  // 333 at step 2 is 416.25, giving 416.
  return static_cast<std::int32_t>(std::floor(size * GetScaleFactor(step)));
}

// These factors are exact in binary, so the cast loses nothing; 1.15 would come out as 114.
std::int32_t GetScalePercent(std::int32_t step) { return static_cast<std::int32_t>(GetScaleFactor(step) * 100); }

String FormatScalePercent(std::int32_t step) { return String::Format(L"%d%%", GetScalePercent(step)); }

std::int32_t ParseScale(const wchar_t* text) {
  std::int32_t value;
  try {
    // Null becomes an empty text, which the cast refuses like any other non-number.
    value = boost::lexical_cast<std::int32_t>(std::wstring(text ? text : L""));
  } catch (const boost::bad_lexical_cast&) {
    Log(LOG_WARNING, L"Scaling is not integer, scaling resetted to default value");
    value = 1;
  }
  // A whole number out of range, such as 7, becomes 1 without the warning.
  return ClampScale(value);
}

WINDOW_SCALING ParseScaleSetting(const String& value) { return static_cast<WINDOW_SCALING>(ParseScale(value)); }

bool FitsLargestMonitor(std::int32_t width, std::int32_t height, std::int32_t step) {
  const WindowMetrics* metrics = WindowMetrics::Current();
  const MonitorSize monitor = metrics ? metrics->GetLargestMonitorRect() : MonitorSize{};
  return monitor.width >= ScaleSize(width, step) && monitor.height >= ScaleSize(height, step);
}

bool IsHtmlZoomSupported() {
  static const bool supported = GetInternetExplorerVersion() > 7;
  return supported;
}

}  // namespace qx::utils
