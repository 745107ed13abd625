#pragma once
// The options command: each value the page's options dialog sent that differs
// from the stored one is stored, the preferences are saved once, and the changes
// are applied: at once (download limit, zoom, the tray companion's start-up), by
// restarting the update (download limit, chain), or by restarting the launcher
// after a short delay (seeding, torrent port, language). A save that fails keeps
// nothing and says so. UI thread only.
#include <cstdint>
#include <functional>
#include <utility>

#include "Base/qxString.h"

class LauncherTimers;
class UpdateControl;
struct PageOptions;
namespace qx::utils {
class LauncherInfo;
}

class OptionsCommand {
 public:
  // What the command needs of the application: the tray companion and the torrent
  // session's download limit.
  class Shell {
   public:
    virtual bool IsTrayCompanionAllowed() = 0;
    // Its start-up entry follows the automatic-update setting.
    virtual void UpdateTrayStartupEntry() = 0;
    virtual void SendTrayCommand(const wchar_t* command) = 0;
    // Bytes per second; 0 is no limit.
    virtual void SetDownloadRateLimit(std::int32_t limit) = 0;

   protected:
    ~Shell() = default;
  };

  // applyWindowScaling: applies the stored zoom to the window.
  OptionsCommand(UpdateControl& update, LauncherTimers& timers, std::function<void()> applyWindowScaling, Shell& shell)
      : m_update(update), m_timers(timers), m_applyWindowScaling(std::move(applyWindowScaling)), m_shell(shell) {}
  OptionsCommand(const OptionsCommand&) = delete;
  OptionsCommand& operator=(const OptionsCommand&) = delete;

  void Apply(const PageOptions& options);

 private:
  // Stores and saves the changed values under one hold of the preferences lock; the
  // changes they call for, none when nothing changed or the save failed.
  static std::uint32_t pvt_StoreAndSave(const PageOptions& options);
  // Compares and stores each value; the changes they call for.
  static std::uint32_t pvt_StoreValues(qx::utils::LauncherInfo& info, const PageOptions& options);
  // What can take the stored values at once.
  void pvt_ApplyAtOnce(std::uint32_t changes, const PageOptions& options);
  // The launcher's restart, the update's restart, or the retry waiting again.
  void pvt_GoOn(std::uint32_t changes, bool updateWasRunning, bool retryWasRunning);

  UpdateControl& m_update;
  LauncherTimers& m_timers;
  std::function<void()> m_applyWindowScaling;
  Shell& m_shell;
};

// A language the launcher offers (the options dialog may choose it).
bool IsLauncherLanguage(const qx::String& code);
