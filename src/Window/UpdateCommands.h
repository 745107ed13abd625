#pragma once
// The page commands that start, pause, continue, retry and repair the update,
// and the firewall request: what they read and write of the preferences, report
// to the statistics and show on the page. The load command also starts the
// launcher part's clean-up of leftover ".killme" files, kept here until the
// window goes. UI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/qxString.h"

class Action;
class ActivityRunner;
class LauncherTimers;
class UpdateControl;

class UpdateCommands {
 public:
  // What the load command gives the page, read under one hold of the preferences lock.
  struct PageSettings {
    std::vector<qx::String> langs;
    qx::String lang;
    qx::String launchTypes;
    qx::String updateUrl;
    bool hasUpdateUrl = false;
    std::int32_t launchCount = 0;
    std::uint32_t displaySeedingMode = 0;
    std::uint32_t seedingMode = 0;
    std::int32_t torrentPort = 0;
    std::int32_t speedLimit = 0;
    std::uint32_t autoUpdateType = 0;
  };

  // What the commands need of the window besides the update's control and the
  // timers: three page calls and the update activity's place in the activity map.
  class Host {
   public:
    // Gives the page the languages, launch types, update address and options in
    // force, then the zoom choice, the recovery button and the automatic-update control.
    virtual void FillPage(const PageSettings& settings) = 0;
    virtual void UpdateContentList() = 0;
    virtual void SetOpenportsExecutionResult(bool ok, const wchar_t* message) = 0;
    virtual ActivityRunner* FindUpdateActivity() const = 0;
    // A new, not started update activity (null when none can be made).
    virtual ActivityRunner* AddUpdateActivity() = 0;
    virtual void DeleteUpdate() = 0;

   protected:
    ~Host() = default;
  };

  // What the commands need of the application: the install-mode slides, the
  // clean-up action, the integrity requests and the firewall run.
  class Shell {
   public:
    // Shows the install-mode slides when they are on and usable.
    virtual void LoadInstallMode() = 0;
    // Null: no clean-up starts.
    virtual std::unique_ptr<Action> CreateCleanupAction() = 0;
    // Asks for the integrity check of a part; save writes the preferences.
    virtual void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) = 0;
    // True when the firewall operation, run in a copy as the player, succeeded.
    virtual bool RunOpenPortsElevated() = 0;

   protected:
    ~Shell() = default;
  };

  UpdateCommands(Host& host, UpdateControl& update, LauncherTimers& timers, Shell& shell);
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
  void pvt_StartCleanup();

  Host& m_host;
  UpdateControl& m_update;
  LauncherTimers& m_timers;
  Shell& m_shell;
  std::unique_ptr<Action> m_cleanupAction;
};
