/*
 * Holds one process-wide control pointer, not owned here; while it is null, callers get a shared
 * silent control.
 */
#include "Actions/Run/LauncherControl.h"

#include <atomic>

namespace {

std::atomic<LauncherControl*> g_control{nullptr};

}  // namespace

LauncherControl& LauncherControl::Current() {
  static SilentControl silent;
  LauncherControl* control = g_control.load();
  return control != nullptr ? *control : silent;
}

void LauncherControl::SetCurrent(LauncherControl* control) { g_control.store(control); }
