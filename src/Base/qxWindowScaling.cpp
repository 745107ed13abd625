/*
 * Turns window scale steps into factors, percentages and pixel sizes, and applies them to the
 * frame. Raw steps pass through the clamp before they index the factor table, so the size
 * functions accept any integer. Applying a step first has the view confirm the zoom and only then
 * resizes the frame.
 */
#include "Base/qxWindowScaling.h"

#include <boost/lexical_cast.hpp>
#include <cmath>
#include <stdexcept>

#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "WindowMetrics.h"

namespace qx::utils {
namespace {

// Indexed by the scale step; the clamp's upper limit of 5 must match the last entry.
constexpr double kFactors[] = {1.0, 1.0, 1.25, 1.5, 1.75, 2.0};

}  // namespace

std::int32_t ValidScale(std::int32_t step) { return step == 0 ? 1 : step; }

// Out-of-range values fall back to 1 and not to the nearest limit: 7 gives 1, not 5.
std::int32_t ClampScale(std::int32_t value) { return value >= 0 && value <= 5 ? value : 1; }

double GetScaleFactor(std::int32_t step) { return kFactors[ClampScale(step)]; }

std::int32_t ScaleSize(std::int32_t size, std::int32_t step) {
  // With step 2, 580 becomes 725, and 801 becomes 1001 from 1001.25.
  return static_cast<std::int32_t>(std::floor(size * GetScaleFactor(step)));
}

std::int32_t GetScalePercent(std::int32_t step) { return static_cast<std::int32_t>(GetScaleFactor(step) * 100); }

String FormatScalePercent(std::int32_t step) { return String::Format(L"%d%%", GetScalePercent(ValidScale(step))); }

std::int32_t ParseScale(const String& text) {
  std::int32_t number = 1;
  try {
    number = boost::lexical_cast<std::int32_t>(text.ToUtf8());
  } catch (const boost::bad_lexical_cast&) {
    Log(LOG_WARNING, L"Scaling is not integer, scaling resetted to default value");
    number = 1;
  }
  return ClampScale(number);
}

WINDOW_SCALING ParseScaleSetting(const String& value) { return static_cast<WINDOW_SCALING>(ParseScale(value)); }

bool FitsLargestMonitor(std::int32_t width, std::int32_t height, std::int32_t step) {
  const WindowMetrics* metrics = WindowMetrics::Current();
  // Without a provider the monitor counts as 0 by 0, so no positive size fits.
  const MonitorSize monitor = metrics ? metrics->GetLargestMonitorRect() : MonitorSize();
  return monitor.width >= ScaleSize(width, step) && monitor.height >= ScaleSize(height, step);
}

bool IsHtmlZoomSupported() {
  static const bool supported = GetInternetExplorerVersion() > 7;
  return supported;
}

bool SetHtmlViewScaling(ScalableWindow* frame, std::int32_t step) {
  if (!frame || !frame->HasHtmlView() || !IsHtmlZoomSupported()) return false;
  const std::int32_t percent = GetScalePercent(step);
  try {
    const std::optional<std::int32_t> applied = frame->ExecOpticalZoom(percent);
    // Caught just below, so a refused zoom and a failure inside the view both return false before
    // the frame is touched.
    if (!applied || *applied != percent) throw std::runtime_error("Scaling not supported");
  } catch (...) {
    return false;
  }
  const WindowMetrics* metrics = WindowMetrics::Current();
  const std::int32_t width = metrics ? metrics->GetDocumentWidth() : 0;
  const std::int32_t height = metrics ? metrics->GetDocumentHeight() : 0;
  // Scaled from the page's declared size and not the frame's present one, so repeated calls do not
  // add up.
  frame->Resize(ScaleSize(width, step), ScaleSize(height, step));
  frame->Center();
  return true;
}

}  // namespace qx::utils
