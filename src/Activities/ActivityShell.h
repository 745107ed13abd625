#pragma once
// What the activities need of the application shell: the page's state, the
// message boxes, the launch button, the restart and the idle-shutdown timer,
// the launcher's mode and the tray companion. The window layer sits above the
// activities, so the application installs the real shell at start-up (each call
// forwards to the post function of the same name); until then nothing is
// posted. Any thread may call.
#include <cstdint>

#include "Base/qxString.h"

// The page's codes that the shell's calls carry.
enum ACTIVITY_STATUS_TYPE : std::uint32_t {
  ACTIVITY_STATUS_DOWNLOADING = 0,
  ACTIVITY_STATUS_UNPACKING = 1,
  ACTIVITY_STATUS_INSTALLING = 2,
  ACTIVITY_STATUS_WARNING = 3,
  ACTIVITY_STATUS_ERROR = 4,
  ACTIVITY_STATUS_COMPLETED = 5,
};

enum ACTIVITY_PROGRESS_BUTTON : std::uint32_t {
  ACTIVITY_BUTTON_NONE = 0,
  ACTIVITY_BUTTON_CONTINUE = 1,
  ACTIVITY_BUTTON_CANCEL = 2,
  ACTIVITY_BUTTON_CANCEL_DISABLED = 3,
  ACTIVITY_BUTTON_RETRY = 4,
};

class ActivityShell {
 public:
  virtual ~ActivityShell() = default;

  // The page's state.
  virtual void SetStatusMsg(const wchar_t* text, std::uint32_t statusType, std::int32_t supportLink) = 0;
  // speed may be null (no speed text).
  virtual void SetProgressBar(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) = 0;
  virtual void SetProgressButton(std::uint32_t buttonType, bool delayed) = 0;
  // Status with the error type, an empty progress bar, the retry button, the failed icon.
  virtual void FailedState(const wchar_t* text) = 0;
  virtual void LaunchButtonState(bool enabled) = 0;
  virtual void CloseClientAlert() = 0;
  virtual void UpdateContentList() = 0;
  virtual void UpdateDisplayRecoveryState() = 0;

  // Message boxes. Texts are HTML (plain values go in escaped).
  virtual void CriticalError(const wchar_t* title, const wchar_t* text, std::int32_t supportLink) = 0;
  virtual void CriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* hint, std::int32_t supportLink) = 0;
  virtual void WarningBox(const wchar_t* title, const wchar_t* text) = 0;

  // Restart and timers.
  virtual void RestartLauncher(bool filesStaged, const wchar_t* version) = 0;
  virtual void ScheduleRestartLauncher(std::uint32_t delayMs, bool filesStaged, const wchar_t* version) = 0;
  virtual void ModifyShutdownTimer(std::uint32_t command) = 0;

  // The launcher's mode (0 normal, 2 check updates, 3 background) and the tray companion.
  virtual std::int32_t GetLauncherMode() = 0;
  virtual bool IsTrayCompanionAllowed() = 0;
  virtual void SendTrayCommand(const wchar_t* command, std::int32_t mode, const wchar_t* argument) = 0;

  // Asks the main window to close with the exit-code word (the check-updates run).
  virtual void CloseLauncher(std::uint32_t) {}
  // Hands fetched dynamic-content HTML to the page (the window copies it).
  virtual void SetDynContHtml(const wchar_t*) {}

  // The installed shell, or one that posts nothing.
  static ActivityShell& Current();
  // Installed once at start-up (tests install a recorder); null puts back the silent one.
  static void SetCurrent(ActivityShell* shell);
};
