#pragma once
// A preferences object of a test's own, with its lock: what a run the test makes
// reads and changes in place of the process's preferences. Loaded, it starts as
// start-up leaves the preferences before the file is read (the built-in
// description and launch types loaded, the defaults set); else as a new object.
// The description reads app_type.xml from the current folder when it is made.
#include <mutex>

#include "Config/qxLauncherInfo.h"
#include "Config/qxPreferencesRef.h"

namespace qx::test {

class OwnPreferences {
 public:
  explicit OwnPreferences(bool loaded = true) {
    if (loaded) pvt_Load();
  }
  OwnPreferences(const OwnPreferences&) = delete;
  OwnPreferences& operator=(const OwnPreferences&) = delete;

  // The object for what reads and changes it, whatever the holder's constness (as a
  // handle to a shared object is).
  utils::PreferencesRef Ref() const { return utils::PreferencesRef(pvt_preferences, pvt_lock); }
  utils::PreferencesRef::Handle Lock() const { return Ref().Lock(); }

  // A new loaded object in place of this one (its description reads app_type.xml again).
  void Reset() {
    std::lock_guard guard(pvt_lock);
    pvt_preferences = utils::LauncherInfo();
    pvt_Load();
  }

 private:
  void pvt_Load() {
    pvt_preferences.GetChainsConfig().LoadChainsConfig(String());
    pvt_preferences.GetLaunchTypesConfig().Load(String());
    pvt_preferences.SetDefaults();
  }

  mutable utils::LauncherInfo pvt_preferences;
  mutable std::recursive_mutex pvt_lock;
};

}  // namespace qx::test
