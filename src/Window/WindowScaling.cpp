/*
 * Brings the window_scaling setting into force on the main window and, when there is one, on the
 * updater window. Each check in Apply may set the stored step back to 1, and the later steps read
 * the setting again, so their order decides which step the page, the updater window and the posted
 * message get. Building the zoom list and finding the largest monitor change nothing.
 */
#include "Window/WindowScaling.h"

#include "Config/qxWindowScaling.h"
#include "Window/LauncherWndServices.h"
#include "Window/PostFunctions.h"
#include "Window/UpdaterWindowHost.h"
#include "Window/qxHtmlWnd.h"

using qx::String;

namespace {

constexpr std::int32_t kScaleCount = 5;

}  // namespace

bool WindowScaling::Apply() {
  LauncherWndServices& services = LauncherWndServices::Current();
  bool result = true;
  const auto resetScale = [&services] {
    if (services.GetWindowScaling() != 1) services.SetWindowScaling(1);
  };
  if (services.GetDisplayScaling() != 1) {
    if (qx::utils::ValidScale(services.GetWindowScaling()) != 1) services.SetWindowScaling(1);
    result = false;
  }
  // A page too large for its step loses only the step: the result stays as it was, so the zoom
  // choice can still be offered.
  if (!qx::utils::FitsWorkArea(m_window.GetDocumentWidth(), m_window.GetDocumentHeight(),
                               services.GetWindowScaling())) {
    resetScale();
  }
  if (!qx::utils::SetHtmlViewScaling(&m_window, services.GetWindowScaling())) {
    resetScale();
    result = false;
  }
  if (qxHtmlWnd* updater = m_updaters.Get()) qx::utils::SetHtmlViewScaling(updater, services.GetWindowScaling());
  PostSetOptWindowScaling(qx::utils::ValidScale(services.GetWindowScaling()));
  // Comes last because SetHtmlViewScaling resizes and centres the window.
  pvt_KeepWindowOnDesktop();
  return result;
}

void WindowScaling::pvt_KeepWindowOnDesktop() {
  const qx::platform::Rect window = m_window.GetWindowRect();
  const qx::platform::Rect desktop = qx::platform::WindowSystem::Current().GetDesktopRect();
  // Moves without shrinking: a window 1000 wide on a desktop 800 wide at x 0 goes to x -200, its
  // right edge at 800.
  if (window.height > desktop.height || window.width > desktop.width)
    m_window.MoveWindow(desktop.x + desktop.width - window.width, desktop.y);
}

String WindowScaling::BuildZoomList() const {
  String json = L"{\"zoomlist\":{";
  for (std::int32_t i = 1; i <= kScaleCount; ++i) {
    const bool enabled = i == 1 || qx::utils::FitsWorkArea(m_window.GetDocumentWidth(), m_window.GetDocumentHeight(), i);
    if (i > 1) json += L",";
    json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%s\"}", i, enabled ? L"true" : L"false",
                           qx::utils::FormatScalePercent(i));
  }
  json += L"}}";
  return json;
}

MonitorSize WindowScaling::GetLargestMonitorRect() {
  MonitorSize best;
  std::int64_t bestArea = 0;
  for (const qx::platform::Rect& r : qx::platform::WindowSystem::Current().GetMonitorRects()) {
    // The cast comes before the product so that it is computed in 64 bits.
    const std::int64_t area = static_cast<std::int64_t>(r.width) * r.height;
    // A later monitor wins only when strictly larger: the first of equals decides.
    if (area > bestArea) {
      bestArea = area;
      best = MonitorSize{r.width, r.height};
    }
  }
  return best;
}
