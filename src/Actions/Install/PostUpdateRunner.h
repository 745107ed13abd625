#pragma once
// The post-update processes of a patch: the part's updater modules that lie in the
// game folder, run in the order of their paths by an updater runner that this
// class drives from the install worker, its alerts passed on to the install
// action. A failed module of the system part is left, once, to the newest launcher.
#include <map>
#include <memory>

#include "Actions/Install/InstallServices.h"
#include "Base/qxString.h"

class ActionRunUpdaters;

class PostUpdateRunner {
 public:
  explicit PostUpdateRunner(const install::Services& services) : pvt_services(services) {}

  // True when the worker may go on with the patch.
  bool Run(install::PatchEntry& entry);

  // The part's modules in the folder ("qx_*_<part>_patch" libraries): full path ->
  // file name, in the order of the full paths. Folders are no modules.
  static std::map<qx::String, qx::String> FindModules(const qx::String& folder, const qx::String& partName);

 private:
  enum class Round { GoOn, Done, Failed };
  // Passes the runner's alerts on until an error; what the worker does next.
  Round pvt_TakeAlerts(ActionRunUpdaters& runner);
  // A failed module of the system part, the first time: force_updaters set for the
  // newest launcher to run the modules again. True when it was left so.
  bool pvt_LeaveToNewestLauncher();

  const install::Services pvt_services;
};
