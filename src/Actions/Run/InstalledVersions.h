#pragma once
// The installed version of each part as one update run knows it: read once when the
// run starts, then changed only where the run itself writes a part's version to the
// preferences (a part completed, an updater module or an integrity check that leaves
// the version unknown). The run owns it and hands it to its actions as their live
// view: the versions come from here, everything else from the view beneath. Its own
// lock guards it, for the install worker writes while the run reads.
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Actions/Run/LiveSettings.h"
#include "Base/qxString.h"

class InstalledVersions final : public LiveSettings {
 public:
  // The versions of the parts as the view beneath holds them now; the view must
  // outlive this object.
  InstalledVersions(const std::vector<qx::String>& parts, const LiveSettings& beneath);
  InstalledVersions(const InstalledVersions&) = delete;
  InstalledVersions& operator=(const InstalledVersions&) = delete;

  // Nothing for a part the run did not read.
  std::optional<qx::String> Find(const qx::String& part) const;
  // The part's version from now on (a part the run did not read is added).
  void Set(const qx::String& part, const qx::String& version);

  // The run's version of a part it read, else the view's.
  qx::String InstalledVersion(const qx::String& part) const override;
  TRANSPORT_TYPE Transport() const override { return pvt_beneath.Transport(); }
  qx::String Language() const override { return pvt_beneath.Language(); }
  qx::utils::AUTO_UPDATE_TYPE AutoUpdate() const override { return pvt_beneath.AutoUpdate(); }
  bool ForceUpdaters() const override { return pvt_beneath.ForceUpdaters(); }
  bool ApplyUpdates() const override { return pvt_beneath.ApplyUpdates(); }
  qx::String CurrentPart() const override { return pvt_beneath.CurrentPart(); }
  bool IsCompleted(const qx::String& part) const override { return pvt_beneath.IsCompleted(part); }
  bool ReachedAppType() const override { return pvt_beneath.ReachedAppType(); }
  bool AppTypeMovesForward() const override { return pvt_beneath.AppTypeMovesForward(); }
  bool IntegrityRequested(const qx::String& part) const override { return pvt_beneath.IntegrityRequested(part); }
  bool IntegrityStarted(const qx::String& part) const override { return pvt_beneath.IntegrityStarted(part); }
  bool IntegrityRecoveryShown() const override { return pvt_beneath.IntegrityRecoveryShown(); }
  qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const override { return pvt_beneath.AutoUpdateType(); }
  qx::String ChainTarget() const override { return pvt_beneath.ChainTarget(); }
  UpdaterChains Chains() const override { return pvt_beneath.Chains(); }
  qx::String ChainCaption(const qx::String& name) const override { return pvt_beneath.ChainCaption(name); }

 private:
  const LiveSettings& pvt_beneath;
  mutable std::mutex pvt_lock;
  std::map<qx::String, qx::String> pvt_versions;
};
