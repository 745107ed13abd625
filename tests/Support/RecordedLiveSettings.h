/*
 * Answers a run's questions about its settings from public fields, with no preferences object
 * behind them. A test fills the fields and hands the object over as a LiveSettings; the overrides
 * then return a field or look the part or chain name up in a set or map. Values are read at call
 * time, so a change made between two calls shows in the second. Nothing here locks, so a field
 * must not change while another thread reads it.
 */
#pragma once
// The live settings a test gives a run: plain values it sets, read as they stand.
#include <cstdint>
#include <map>
#include <set>

#include "Actions/Run/LiveSettings.h"

namespace qx::test {

class RecordedLiveSettings final : public LiveSettings {
 public:
  TRANSPORT_TYPE Transport() const override { return transport; }
  String Language() const override { return language; }
  utils::AUTO_UPDATE_TYPE AutoUpdate() const override { return autoUpdate; }
  bool ForceUpdaters() const override { return forceUpdaters; }
  bool ApplyUpdates() const override { return applyUpdates; }
  String CurrentPart() const override { return currentPart; }
  // Membership alone decides: completing a part does not follow from currentPart or from an entry
  // in versions.
  bool IsCompleted(const String& part) const override { return completed.count(part) != 0; }
  String InstalledVersion(const String& part) const override {
    // Uses find because operator[] would insert and cannot be called on a const map. With versions
    // = {"a": "1.2"}, "a" gives "1.2" and "b" gives an empty String.
    const auto found = versions.find(part);
    return found == versions.end() ? String() : found->second;
  }
  bool ReachedAppType() const override { return reachedAppType; }
  bool AppTypeMovesForward() const override { return appTypeMovesForward; }
  bool IntegrityRequested(const String& part) const override { return integrityRequested.count(part) != 0; }
  bool IntegrityStarted(const String& part) const override { return integrityStarted.count(part) != 0; }
  bool IntegrityRecoveryShown() const override { return integrityRecoveryShown; }
  utils::AUTO_UPDATE_TYPE AutoUpdateType() const override { return autoUpdateType; }
  String ChainTarget() const override { return chainTarget; }
  UpdaterChains Chains() const override { return chains; }
  String ChainCaption(const String& name) const override {
    const auto found = captions.find(name);
    return found == captions.end() ? String() : found->second;
  }

  // Both sources, no language and no automatic update at first.
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  String language;
  utils::AUTO_UPDATE_TYPE autoUpdate = utils::AUTO_UPDATE_DEFAULT_DISABLED;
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
  // Separate from autoUpdate above: setting one leaves the other at its default, so a test that
  // needs them to agree sets both.
  utils::AUTO_UPDATE_TYPE autoUpdateType = utils::AUTO_UPDATE_DEFAULT_DISABLED;
  String chainTarget;
  UpdaterChains chains;
  std::map<String, String> captions;
};

}  // namespace qx::test
