#pragma once
// The update run's settings as a preferences object and the path store hold them:
// the record read once when a run starts, and the live view that reads the
// preferences, under their lock, each time it is asked. The run's owner gives the
// preferences (the process's in the application). What the statistics' view asks
// too is answered by PreferencesView.
#include "Actions/Run/LiveSettings.h"
#include "Actions/Run/UpdateSettings.h"
#include "Base/qxString.h"
#include "Config/qxPreferencesRef.h"
#include "Config/qxPreferencesView.h"

namespace qx::utils {
class PathVariables;
}

// The settings as they are now, the folders from the path store; diffFolder: where the diff library lies.
UpdateSettings ReadUpdateSettings(qx::utils::PreferencesRef preferences, const qx::utils::PathVariables& paths,
                                  const qx::String& diffFolder = qx::String());

class PreferencesLiveSettings final : public qx::utils::PreferencesView<LiveSettings> {
 public:
  explicit PreferencesLiveSettings(qx::utils::PreferencesRef preferences) : PreferencesView(preferences) {}

  TRANSPORT_TYPE Transport() const override;
  qx::utils::AUTO_UPDATE_TYPE AutoUpdate() const override;
  bool ForceUpdaters() const override;
  bool ApplyUpdates() const override;
  bool IsCompleted(const qx::String& part) const override;
  bool AppTypeMovesForward() const override;
  bool IntegrityRequested(const qx::String& part) const override;
  bool IntegrityStarted(const qx::String& part) const override;
  bool IntegrityRecoveryShown() const override;
  qx::String ChainTarget() const override;
  UpdaterChains Chains() const override;
  qx::String ChainCaption(const qx::String& name) const override;
};
