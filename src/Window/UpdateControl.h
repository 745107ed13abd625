#pragma once
// The update activity as the window's commands and the application's timers steer
// it: whether it runs, its stop and its restart, and why it was last stopped
// (UPDATE_STOP_REASON_*). UI thread only.
#include <cstdint>

class UpdateControl {
 public:
  // The update activity exists, runs and is not suspended.
  virtual bool IsUpdateRunning() const = 0;
  // Stops the update activity; it stays, to be started again.
  virtual void ShutdownUpdate() = 0;
  // Saves the preferences and starts the update activity again; true when it runs afterwards.
  virtual bool RestartUpdate() = 0;
  virtual std::uint32_t GetUpdateStopReason() const = 0;
  virtual void SetUpdateStopReason(std::uint32_t reason) = 0;

 protected:
  ~UpdateControl() = default;
};
