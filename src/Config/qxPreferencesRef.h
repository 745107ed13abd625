#pragma once
// A preferences object and the lock that guards it, as the code that reads or
// changes it is given it: the process's (LauncherInfoSingle::Ref) or one of its
// own (a test's). A handle holds the lock for as long as it lives; the lock is
// recursive, so that a holder may call code that takes its own handle.
#include <mutex>

#include "Base/qxLocked.h"
#include "Config/qxLauncherInfo.h"

namespace qx::utils {

class PreferencesRef {
 public:
  using Handle = Locked<LauncherInfo, std::recursive_mutex>;

  PreferencesRef(LauncherInfo& preferences, std::recursive_mutex& lock)
      : pvt_preferences(&preferences), pvt_lock(&lock) {}

  // Blocks until the lock is taken.
  Handle Lock() const { return Handle(*pvt_lock, *pvt_preferences); }

 private:
  LauncherInfo* pvt_preferences;
  std::recursive_mutex* pvt_lock;
};

}  // namespace qx::utils
