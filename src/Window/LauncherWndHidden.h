#pragma once
// The message-only window of the check-updates run: it owns the running check,
// is never shown, and closes the run when QX_ON_CLOSE_LAUNCHER arrives, from the
// check with its result or from the terminate event's watcher.
#include <cstdint>
#include <functional>
#include <memory>

#include "Window/QXFrameWnd.h"

class Activity;
class ActivityRunner;

class LauncherWndHidden : public QXFrameWnd {
 public:
  // Keeps the word the run is to end with.
  using StoreExitCode = std::function<void(std::uint32_t word)>;

  // Keeps the activity until Start. The word that stands for "ended without a
  // result" replaces a word of 0 (the watcher's).
  LauncherWndHidden(std::unique_ptr<Activity> activity, std::uint32_t interruptedWord, StoreExitCode store);
  ~LauncherWndHidden() override;

  // Starts the activity's thread; false when the activity refuses to start.
  // The check posts its end to the run's main window, and one that fails at once
  // posts it within moments: make this window the main window first, or the
  // close goes nowhere and the run never ends. Throws qx::SysException when the
  // thread cannot be made.
  bool Start();

  // Stops and forgets the activity, stores the word and closes the window. Returns 0.
  std::intptr_t OnCloseLauncher(std::uint32_t word);

  bool OwnsActivity() const { return pvt_activity != nullptr; }

 private:
  std::unique_ptr<ActivityRunner> pvt_activity;
  std::uint32_t pvt_interruptedWord;
  StoreExitCode pvt_store;
};
