#pragma once
// The zoom of the main window's page: the window_scaling setting applied to the
// page and to an updater window, fallen back to 100 % where it cannot be used
// (display scaling on, a page that would not fit the largest monitor, a page
// engine that refuses the zoom), and the list of zoom steps the page may offer.
// UI thread only.
#include "Base/qxString.h"
#include "Config/WindowMetrics.h"

class qxHtmlWnd;
class UpdaterWindowHost;

class WindowScaling {
 public:
  WindowScaling(qxHtmlWnd& window, const UpdaterWindowHost& updaters) : m_window(window), m_updaters(updaters) {}
  WindowScaling(const WindowScaling&) = delete;
  WindowScaling& operator=(const WindowScaling&) = delete;

  // Applies the setting (changed in memory only when it falls back), tells the page
  // the step in force and keeps the window on the desktop; true when the page may
  // offer the zoom choice.
  bool Apply();
  // {"zoomlist":{"1":{"enabled":"true","label":"100%"},...}}: step 1 always
  // enabled, the others when the page fits the largest monitor at that step.
  qx::String BuildZoomList() const;

  // The monitor with the largest area; the first of equals wins.
  static MonitorSize GetLargestMonitorRect();

 private:
  // A window taller or wider than the desktop goes to the desktop's top right corner.
  void pvt_KeepWindowOnDesktop();

  qxHtmlWnd& m_window;
  const UpdaterWindowHost& m_updaters;
};
