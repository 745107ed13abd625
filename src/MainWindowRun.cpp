/*
 * Installs a GTK window system for the process, creates the main window on it and blocks in the UI
 * loop until that window is destroyed. Without a display or a window it logs the cause and returns
 * false.
 */
#include "MainWindowRun.h"

#include "Base/qxLog.h"
#include "Launcher.h"
#include "LauncherWnd.h"
#include "Platform/WindowSystem.h"

bool RunMainWindow(QXLauncherApp& app, const wchar_t* startUrl) {
  std::unique_ptr<qx::platform::WindowSystem> system = qx::platform::CreateGtkWindowSystem();
  if (!system) {
    Log(LOG_ERROR, L"Cannot open the display: no window can be shown");
    return false;
  }
  qx::platform::WindowSystem::Install(std::move(system));
  {
    QXLauncherWnd window(startUrl);
    if (!window.IsWindow()) {
      Log(LOG_ERROR, L"Cannot create the main window");
      return false;
    }
    app.SetMainWnd(&window);
    // Ends when the main window is destroyed.
    qx::platform::WindowSystem::Current().GetLoop().Run();
  }
  return true;
}
