#pragma once
// One step of an update, driven by its owner: the owner calls Run, takes the
// alerts the action posted, and reads the finished and failed flags (and, once it
// has finished, the result an action may keep for it). What happens on the way
// that the player or the statistics hear of, an update's action emits to the
// run's sink (UpdateEvents) it is given. An owner that waits between its calls
// gives the action a wake-up: every alert and the end of the action's own thread
// call it, so the owner need not poll for them.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

class Action {
 public:
  class AlertQueue {
   public:
    AlertQueue() = default;
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;

    void Push(std::unique_ptr<qx::Alert> alert);
    std::unique_ptr<qx::Alert> Pop();
    void Clear();

   private:
    qx::utils::CriticalSection pvt_lock;
    std::deque<std::unique_ptr<qx::Alert>> pvt_alerts;
  };

  explicit Action(const qx::String& name);
  // Deletes the alerts nobody took.
  virtual ~Action();
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // The share of the work done, 0 to 1.
  virtual double GetProgress();
  // Starts the action (false refuses; Run then stops it and tries again next time).
  virtual bool Start();
  virtual void Stop();
  // One step of the work.
  virtual void OnRun();

  // Starts the action when it is not started, runs one step, and stops it when
  // it has finished. Exceptions of the three reach the caller.
  void Run();

  // Before the first Run: what tells the owner that the action has news (any thread).
  void WakeOwnerWith(std::function<void()> wake) { pvt_wake = std::move(wake); }

  // Any thread: queues a copy of the alert (its most derived type, through Clone)
  // and wakes the owner.
  void PostAlert(const qx::Alert& alert);
  // The oldest queued alert, now the caller's; empty when none is queued.
  std::unique_ptr<qx::Alert> PopAlert();
  void ClearAlerts();

  bool IsFinished() const { return pvt_finished.Load() != 0; }
  bool IsFailed() const { return pvt_failed.Load() != 0; }
  bool IsStarted() const { return pvt_started; }
  const qx::String& GetName() const { return pvt_name; }

 protected:
  // Once set, never cleared. An action that fails sets failed before finished.
  void SetFinished() { pvt_finished.Set(1); }
  void SetFailed() { pvt_failed.Set(1); }
  // Any thread: the owner is to look at the action again (a thread of its own has ended).
  void WakeOwner() const {
    if (pvt_wake) pvt_wake();
  }

 private:
  bool pvt_started = false;
  AlertQueue pvt_alerts;
  qx::utils::AtomicFlag pvt_finished;
  qx::utils::AtomicFlag pvt_failed;
  qx::String pvt_name;
  // Set before the action runs, read only afterwards.
  std::function<void()> pvt_wake;
};
