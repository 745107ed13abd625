#pragma once
// Shows the launcher's main window with a page and runs the UI loop until the
// window closes. The start-up calls it once the application is ready.
class QXLauncherApp;

// False when no window can be shown (no display).
bool RunMainWindow(QXLauncherApp& app, const wchar_t* startUrl);
