#pragma once
// The statistics' view of a preferences object: each answer read from the
// preferences, under their lock, when it is asked, and the collector's handle holds
// that lock before its own. The collector's owner gives the preferences (the
// process's in the application). What an update run's view asks too is answered
// by PreferencesView.
#include "Config/qxPreferencesRef.h"
#include "Config/qxPreferencesView.h"
#include "Stats/StatisticsSettings.h"

class PreferencesStatisticsSettings final : public qx::utils::PreferencesView<StatisticsSettings> {
 public:
  explicit PreferencesStatisticsSettings(qx::utils::PreferencesRef preferences) : PreferencesView(preferences) {}

  std::shared_ptr<const void> Hold() const override;
  qx::String ChainName() const override;
  std::vector<qx::String> ChainParts() const override;
  std::vector<qx::String> DeclaredParts() const override;
  std::vector<qx::String> PartsBeforeCurrent() const override;
  bool IsSystemPart(const qx::String& part) const override;
  bool ChainCompleted() const override;
  qx::String AppTypeToSave() const override;
  qx::String OwnAppType(const qx::String& part) const override;
  WINDOW_SCALING WindowScaling() const override;
  SEEDING_STATE SeedingMode() const override;
  std::uint32_t DownloadingSpeedLimit() const override;
  qx::String StatsServiceUrl() const override;
};
