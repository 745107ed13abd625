#pragma once
// What the application's idle-shutdown and retry timers and its restart of the
// launcher do to the main window: steer the update, show or close the page's
// shutdown message, read how the update ended, and close. UI thread only.
#include <cstdint>

#include "Window/LauncherExit.h"
#include "Window/UpdateControl.h"

class ActivityRunner;

class MainWindowControl : public UpdateControl, public LauncherExit {
 public:
  // The update activity's last run ended by itself in a failure.
  virtual bool HasUpdateFailed() const = 0;
  // The application icon in force (APPLICATION_ICON_*).
  virtual std::uint32_t GetCurrentIconId() const = 0;
  virtual void ShowShutdownMsg() = 0;
  // Only while the shutdown message is shown.
  virtual void CloseShutdownMsg() = 0;
  // A new, not started update activity (null when none can be made), so that
  // retry and continue find one after a restart that failed.
  virtual ActivityRunner* AddUpdateActivity() = 0;
  // Posts WM_CLOSE to the window.
  virtual void PostCloseMessage() = 0;

 protected:
  ~MainWindowControl() = default;
};
