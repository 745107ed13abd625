#pragma once
// The launcher's end as the window's parts ask for it: closing with an exit-code
// word, and stopping every activity first when the launcher restarts. UI thread only.
#include <cstdint>

class LauncherExit {
 public:
  // Stores the exit-code word, stops the activities, reports, and closes the window.
  virtual void OnCloseLauncher(std::uint32_t exitCode) = 0;
  // Deletes the update, then every other activity.
  virtual void StopActivities() = 0;

 protected:
  ~LauncherExit() = default;
};
