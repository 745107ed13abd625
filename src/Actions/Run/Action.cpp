/*
 * Supplies the default steps of an action, the Run cycle that calls them, and a locked queue that
 * carries alerts from any thread to the owner.
 */
#include "Actions/Run/Action.h"

Action::Action(const qx::String& name) : pvt_name(name) {}

Action::~Action() = default;

double Action::GetProgress() { return 0.0; }

bool Action::Start() { return true; }

void Action::Stop() {}

void Action::OnRun() {}

void Action::Run() {
  if (!pvt_started) {
    if (!Start()) {
      Stop();
      return;
    }
    pvt_started = true;
  }
  // An exception from this step leaves the action started and not stopped, so the next Run goes on
  // without another Start.
  OnRun();
  if (IsFinished()) {
    Stop();
    pvt_started = false;
  }
}

void Action::PostAlert(const qx::Alert& alert) {
  // Queued before the wake-up, so that the woken owner finds the alert.
  pvt_alerts.Push(alert.Clone());
  WakeOwner();
}

std::unique_ptr<qx::Alert> Action::PopAlert() { return pvt_alerts.Pop(); }

void Action::ClearAlerts() { pvt_alerts.Clear(); }

void Action::AlertQueue::Push(std::unique_ptr<qx::Alert> alert) {
  if (!alert) return;
  std::lock_guard lock(pvt_lock);
  pvt_alerts.push_back(std::move(alert));
}

std::unique_ptr<qx::Alert> Action::AlertQueue::Pop() {
  std::lock_guard lock(pvt_lock);
  if (pvt_alerts.empty()) return nullptr;
  std::unique_ptr<qx::Alert> alert = std::move(pvt_alerts.front());
  pvt_alerts.pop_front();
  return alert;
}

void Action::AlertQueue::Clear() {
  std::lock_guard lock(pvt_lock);
  pvt_alerts.clear();
}
