#pragma once
// What the run's presenter reads of the run to word what it shows: the stage, the
// target, the settings as they are now and the client's file. The run answers it;
// the presenter changes nothing through it.
#include "Actions/Run/LiveSettings.h"
#include "Base/qxString.h"

// The stage of a run; it names the target the run's texts speak of.
enum class UpdateStage { Idle, Prepare, Parts, ClearOldFiles, Complete };

class UpdateRunView {
 public:
  virtual UpdateStage GetStage() const = 0;
  // "clear" for the clearing stages, the current part while the parts run.
  virtual qx::String TargetName() const = 0;
  // The settings that may change while the run goes, read as they are now.
  virtual const LiveSettings& Live() const = 0;
  // The client's file name, as the run's settings name it.
  virtual const qx::String& ClientFile() const = 0;

 protected:
  ~UpdateRunView() = default;
};
