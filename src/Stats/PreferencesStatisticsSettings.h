#pragma once
// The statistics' view of a preferences object: each answer read from the
// preferences, under their lock, when it is asked, and the collector's handle holds
// that lock before its own. The collector's owner gives the preferences (the
// process's in the application).
#include "Config/qxPreferencesRef.h"
#include "Stats/StatisticsSettings.h"

class PreferencesStatisticsSettings final : public StatisticsSettings {
 public:
  explicit PreferencesStatisticsSettings(qx::utils::PreferencesRef preferences) : pvt_preferences(preferences) {}

  std::shared_ptr<const void> Hold() const override;
  qx::String ChainName() const override;
  std::vector<qx::String> ChainParts() const override;
  std::vector<qx::String> DeclaredParts() const override;
  qx::String CurrentPart() const override;
  std::vector<qx::String> PartsBeforeCurrent() const override;
  bool IsSystemPart(const qx::String& part) const override;
  qx::String InstalledVersion(const qx::String& part) const override;
  bool ChainCompleted() const override;
  bool ReachedAppType() const override;
  qx::String AppTypeToSave() const override;
  qx::String OwnAppType(const qx::String& part) const override;
  qx::String Language() const override;
  WINDOW_SCALING WindowScaling() const override;
  qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const override;
  SEEDING_STATE SeedingMode() const override;
  std::uint32_t DownloadingSpeedLimit() const override;
  qx::String StatsServiceUrl() const override;

 private:
  qx::utils::PreferencesRef pvt_preferences;
};
