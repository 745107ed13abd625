#pragma once
// How the update actions reach the main window: the window layer sits above them,
// so the application installs these posts (each forwards to the post function of
// the same name). Until one is installed nothing is posted. Any thread may post.
#include <cstdint>

#include "Base/qxString.h"

class ActionWindowPosts {
 public:
  virtual ~ActionWindowPosts() = default;

  virtual void SetStatusMsg(const wchar_t* text, std::uint32_t statusType, std::int32_t supportLink) = 0;
  virtual void SetProgressBar(std::int32_t progress, const wchar_t* stats, const wchar_t* speed) = 0;
  virtual void SetApplicationIcon(std::uint32_t iconId) = 0;
  virtual void CriticalError(const wchar_t* title, const wchar_t* text, std::int32_t supportLink) = 0;
  virtual void SetDynCont(const wchar_t* url) = 0;
  virtual void RestartRetryTimer() = 0;
  virtual void ModifyShutdownTimer(std::uint32_t command) = 0;
  // Posts nothing unless overridden.
  virtual void SetProgressButton(std::uint32_t /*buttonType*/, bool /*delayed*/) {}
  virtual void LaunchButtonState(bool /*enabled*/) {}
  virtual void FailedState(const wchar_t* /*text*/) {}
  // Asks the window to restart the launcher; filesStaged commits staged files first.
  virtual void RestartLauncher(bool /*filesStaged*/, const wchar_t* /*version*/) {}
  // The main window's handle as code loaded at run time gets it; 0 when there is none.
  virtual std::uintptr_t MainWindowHandle() { return 0; }

  // The installed posts, or ones that post nothing.
  static ActionWindowPosts& Current();
  // Installed once at start-up (tests install a recorder); null puts back the silent ones.
  static void SetCurrent(ActionWindowPosts* posts);
};

// The localized text of an id in the user's language, English as fallback.
qx::String ActionText(const wchar_t* id);
