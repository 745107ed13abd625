#pragma once
// Runs the updater modules of one game part, one at a time in the order they
// were registered. The install worker creates it with the part's name, registers
// the module files it found, and drives it with Run until it finishes.
#include "Actions/Action.h"
#include "Base/qxString.h"

class ActionRunUpdaters : public Action {
 public:
  explicit ActionRunUpdaters(const qx::String& partName);
  ~ActionRunUpdaters() override;

  // The id of the module at path; registering a path twice gives the same id.
  int AddUpdater(const qx::String& path);
  void RemoveUpdater(int id);
  void RemoveAllUpdaters();

  // (progress of the running module + completed modules) / registered modules.
  double GetProgress() override;
  void OnRun() override;
};
