/*
 * Answers the statistics' questions from the preferences, mostly through their chains
 * configuration. Each getter locks for its own call only, so answers from separate calls belong
 * together only while the caller keeps the handle from Hold.
 */
#include "Stats/PreferencesStatisticsSettings.h"

using qx::String;

namespace {

std::vector<String> ToVector(const qx::Content::StringList& parts) { return {parts.begin(), parts.end()}; }

}  // namespace

// The lock lasts until the last copy of the pointer goes; shared_ptr still runs the handle's own
// destructor behind the void type.
std::shared_ptr<const void> PreferencesStatisticsSettings::Hold() const {
  return std::make_shared<const qx::utils::PreferencesRef::Handle>(pvt_preferences.Lock());
}

String PreferencesStatisticsSettings::ChainName() const {
  return pvt_preferences.Lock()->GetChainsConfig().GetSelectedChainName();
}

std::vector<String> PreferencesStatisticsSettings::ChainParts() const {
  // The temporary handle lives to the end of the full expression, so the parts are copied before
  // the lock goes.
  return ToVector(pvt_preferences.Lock()->GetChainsConfig().GetChainParts());
}

std::vector<String> PreferencesStatisticsSettings::DeclaredParts() const {
  return ToVector(pvt_preferences.Lock()->GetChainsConfig().GetAllParts());
}

std::vector<String> PreferencesStatisticsSettings::PartsBeforeCurrent() const {
  // Named, so that the lock outlasts the reference taken from it below.
  auto prefs = pvt_preferences.Lock();
  const qx::Content& content = prefs->GetChainsConfig();
  std::vector<String> parts;
  // With current index 2 of 5 this gives parts 0 and 1; a current index outside the range, such as
  // -1, gives all parts.
  for (std::int32_t i = 0; i < content.GetPartCount() && i != content.GetCurrentIndex(); ++i) {
    parts.push_back(content.GetPartName(i));
  }
  return parts;
}

bool PreferencesStatisticsSettings::IsSystemPart(const String& part) const {
  return pvt_preferences.Lock()->GetChainsConfig().GetPart(part).system;
}

bool PreferencesStatisticsSettings::ChainCompleted() const {
  auto prefs = pvt_preferences.Lock();
  return prefs->GetChainsConfig().IsChainCompleted(*prefs);
}

String PreferencesStatisticsSettings::AppTypeToSave() const {
  auto prefs = pvt_preferences.Lock();
  return prefs->GetChainsConfig().GetAppTypeToSave(*prefs);
}

String PreferencesStatisticsSettings::OwnAppType(const String& part) const {
  auto prefs = pvt_preferences.Lock();
  const qx::Content& content = prefs->GetChainsConfig();
  const qx::Content::CHAIN_PART_INFO info = content.GetPart(part);
  // Read once under the same lock, so that the test and the type returned use the same mode. An
  // empty string means the part has no type of its own.
  const bool installMode = prefs->GetInstallModeEnabled();
  return info.HasOwnAppType(installMode, content.GetInitialAppType()) ? info.GetAppType(installMode) : String();
}

WINDOW_SCALING PreferencesStatisticsSettings::WindowScaling() const {
  return pvt_preferences.Lock()->GetWindowScaling();
}

SEEDING_STATE PreferencesStatisticsSettings::SeedingMode() const { return pvt_preferences.Lock()->GetSeedingMode(); }

std::uint32_t PreferencesStatisticsSettings::DownloadingSpeedLimit() const {
  return pvt_preferences.Lock()->GetDownloadingSpeedLimit();
}

String PreferencesStatisticsSettings::StatsServiceUrl() const { return pvt_preferences.Lock()->GetStatsServiceUrl(); }
