#pragma once
// What both views of the preferences that are read while they go ask alike (an
// update run's live settings and the statistics' settings): the chain's current
// part, a part's installed version, whether the completed parts reach the chain's
// app type, the interface language and the automatic update's kind in effect. Each
// answer is read under the preferences lock when it is asked. A view derives from
// PreferencesView<its interface> and answers only its own questions itself.
#include <utility>

#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxPreferencesRef.h"

namespace qx::utils {

template <typename Interface>
class PreferencesView : public Interface {
 public:
  String CurrentPart() const override { return pvt_preferences.Lock()->GetChainsConfig().GetCurrentPart(); }
  String InstalledVersion(const String& part) const override { return pvt_preferences.Lock()->GetValue(part); }
  bool ReachedAppType() const override {
    auto prefs = pvt_preferences.Lock();
    return prefs->GetChainsConfig().HasReachedAppType(*prefs);
  }
  String Language() const override { return pvt_preferences.Lock()->GetLang(); }
  AUTO_UPDATE_TYPE AutoUpdateType() const override { return pvt_preferences.Lock()->GetAutoUpdateType(); }

 protected:
  explicit PreferencesView(PreferencesRef preferences) : pvt_preferences(std::move(preferences)) {}

  PreferencesRef pvt_preferences;
};

}  // namespace qx::utils
