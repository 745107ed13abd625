#pragma once
// The live settings a test gives a run: plain values it sets, read as they stand.
#include <cstdint>
#include <map>
#include <set>

#include "Actions/Run/LiveSettings.h"

namespace qx::test {

class RecordedLiveSettings final : public LiveSettings {
 public:
  utils::LauncherSettings Settings() const override { return settings; }
  bool ForceUpdaters() const override { return forceUpdaters; }
  bool ApplyUpdates() const override { return applyUpdates; }
  String CurrentPart() const override { return currentPart; }
  bool IsCompleted(const String& part) const override { return completed.count(part) != 0; }
  String InstalledVersion(const String& part) const override {
    const auto found = versions.find(part);
    return found == versions.end() ? String() : found->second;
  }
  bool ReachedAppType() const override { return reachedAppType; }
  bool AppTypeMovesForward() const override { return appTypeMovesForward; }
  bool IntegrityRequested(const String& part) const override { return integrityRequested.count(part) != 0; }
  bool IntegrityStarted(const String& part) const override { return integrityStarted.count(part) != 0; }
  bool IntegrityRecoveryShown() const override { return integrityRecoveryShown; }
  std::int32_t AutoUpdateType() const override { return autoUpdateType; }
  String ChainTarget() const override { return chainTarget; }
  UpdaterChains Chains() const override { return chains; }
  String ChainCaption(const String& name) const override {
    const auto found = captions.find(name);
    return found == captions.end() ? String() : found->second;
  }

  // The settings of the preferences file: both sources, no language at first.
  utils::LauncherSettings settings = [] {
    utils::LauncherSettings both;
    both.launcher_transport = TRANSPORT_COMBINED;
    return both;
  }();
  bool forceUpdaters = false;
  bool applyUpdates = false;
  String currentPart;
  std::set<String> completed;
  std::map<String, String> versions;
  bool reachedAppType = false;
  bool appTypeMovesForward = false;
  std::set<String> integrityRequested;
  std::set<String> integrityStarted;
  bool integrityRecoveryShown = false;
  std::int32_t autoUpdateType = 0;
  String chainTarget;
  UpdaterChains chains;
  std::map<String, String> captions;
};

}  // namespace qx::test
