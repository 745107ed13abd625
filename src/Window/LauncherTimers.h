#pragma once
// The main window's idle-shutdown and retry timers as its commands use them; the
// application keeps the timers themselves. UI thread only.

class LauncherTimers {
 public:
  // Each stops its timer with a log line; nothing when none runs.
  virtual void StopShutdownTimer() = 0;
  virtual void StopRetryTimer() = 0;
  // (Re)starts the retry timer after a failed or paused update, when a retry is allowed.
  virtual void StartRetryTimer() = 0;
  virtual bool IsRetryTimerRunning() const = 0;

 protected:
  ~LauncherTimers() = default;
};
