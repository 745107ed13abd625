#pragma once
// Where an update's actions and steps tell what happened, as UpdateEvent values.
// The run's presenter turns them into the page, the log and the statistics; an
// action never shows or counts anything itself. Any thread may emit (an extraction
// does from its own thread).
#include "Actions/Run/UpdateEvent.h"

class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;

  void Emit(const UpdateEvent& event) { OnEvent(event); }

  // Hears nothing: the sink of actions run outside an update.
  static UpdateEvents& Silent();

 protected:
  virtual void OnEvent(const UpdateEvent& event) = 0;
};
