#pragma once
// The page commands that start, pause, continue, retry and repair the update,
// and the firewall request: what they read and write of the preferences, report
// to the statistics and show on the page. The load command also starts the
// launcher part's clean-up of leftover ".killme" files, kept here until the
// window goes. UI thread only.
#include <memory>

class Action;
class QXLauncherWnd;

class UpdateCommands {
 public:
  explicit UpdateCommands(QXLauncherWnd& window);
  ~UpdateCommands();
  UpdateCommands(const UpdateCommands&) = delete;
  UpdateCommands& operator=(const UpdateCommands&) = delete;

  // PCMD_ON_LOAD_LAUNCHER: fills the page and starts a fresh update and the clean-up.
  void LoadLauncher();
  // PCMD_ON_CANCEL: pauses a running or waiting update.
  void Cancel();
  // PCMD_ON_CONTINUE, and PCMD_ON_RETRY after stopping what runs.
  void Continue();
  void Retry();
  // Saves the preferences and starts the update activity again; true when it runs
  // afterwards. A save that fails shows the failed state and starts nothing.
  bool RestartUpdate();
  // PCMD_ON_LAUNCH_INTEGRITY: asks for the check of every part and restarts the update.
  void LaunchIntegrity();
  // PCMD_ON_OPEN_PORTS: the firewall operation, run in a copy as the player, and its
  // outcome on the page.
  void OpenPorts();

  Action* GetCleanupAction() const { return m_cleanupAction.get(); }
  // The window is going: the clean-up action goes first.
  void ReleaseCleanupAction();

 private:
  // Gives the page the languages, launch types, update address and options in force.
  void pvt_FillPage();
  void pvt_StartCleanup();

  QXLauncherWnd& m_window;
  std::unique_ptr<Action> m_cleanupAction;
};
