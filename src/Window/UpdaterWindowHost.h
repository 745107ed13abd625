#pragma once
// The window an updater module asks the main window to host: made from the
// module's window class with the main window as its parent, kept until the
// module destroys it, parked out of sight while the background run's main
// window is minimized, and never left behind when the main window goes.
// UI thread only.
#include <cstdint>
#include <memory>
#include <vector>

class QXFrameWnd;
class qxHtmlWnd;

class UpdaterWindowHost {
 public:
  explicit UpdaterWindowHost(qxHtmlWnd& mainWindow) : m_mainWindow(mainWindow) {}
  UpdaterWindowHost(const UpdaterWindowHost&) = delete;
  UpdaterWindowHost& operator=(const UpdaterWindowHost&) = delete;

  // Forgets the state kept for the main window (its creation).
  void Reset();
  // WM_USER_UPDATER_CREATE_WND (asFrame false) and WM_USER_UPDATER_CREATE_WND2
  // (asFrame true): windowClass is the module's qxHtmlWndClass, result (when not 0)
  // the module's variable that receives the window. A class that makes no window,
  // or a window that fails, changes nothing.
  void Create(std::uintptr_t windowClass, std::intptr_t result, bool asFrame);
  // WM_USER_UPDATER_DESTROY_WND: the window goes (freed once the message being
  // handled is done: the module may ask from inside a handler of that window) and
  // the main window takes the input again.
  void Destroy();
  // The main window was minimized, or came back: a parked window comes back with it.
  void OnMainWindowSized(bool minimized);
  // The main window moved: the updater window stays centred on it.
  void FollowMainWindow();
  // Destroys and frees the updater windows at once (their owner is going).
  void Release();

  qxHtmlWnd* Get() const { return m_updaterWnd.get(); }
  bool IsParked() const { return m_updaterParked; }

 private:
  void pvt_Restore();

  qxHtmlWnd& m_mainWindow;
  std::unique_ptr<qxHtmlWnd> m_updaterWnd;
  // Updater windows made before the current one, kept as they are until the main window goes.
  std::vector<std::unique_ptr<qxHtmlWnd>> m_formerUpdaterWnds;
  bool m_wasMinimized = false;
  bool m_updaterParked = false;
};

// The watch on an updater module's window: when its page sends the exit
// command, the main window's failed look ends. UI thread only.
void InstallUpdaterWindowHook(QXFrameWnd* window);
void RemoveUpdaterWindowHook(QXFrameWnd* window);
bool IsUpdaterWindowHooked(QXFrameWnd* window);
