/*
 * Supplies the statistics collector with settings held in public fields. A collector keeps a
 * pointer to such an object through SetSettings, so the object must outlive that use, and field
 * changes show at the next call. The fields are independent: nothing is derived from the chain, so
 * a test keeps related ones consistent itself.
 */
#pragma once
// The settings a test gives the statistics: plain values it sets, read as they stand.
#include <map>
#include <set>
#include <vector>

#include "Stats/StatisticsSettings.h"

namespace qx::test {

class RecordedStatisticsSettings final : public StatisticsSettings {
 public:
  // The null pointer keeps nothing alive and locks nothing; the fields stay open to change while a
  // caller has the result.
  std::shared_ptr<const void> Hold() const override { return nullptr; }
  String ChainName() const override { return chainName; }
  std::vector<String> ChainParts() const override { return chainParts; }
  std::vector<String> DeclaredParts() const override { return declaredParts; }
  String CurrentPart() const override { return currentPart; }
  std::vector<String> PartsBeforeCurrent() const override { return partsBeforeCurrent; }
  bool IsSystemPart(const String& part) const override { return systemParts.count(part) != 0; }
  String InstalledVersion(const String& part) const override {
    // A part without an entry gives an empty String, the same answer as a part entered with an
    // empty version.
    const auto found = versions.find(part);
    return found == versions.end() ? String() : found->second;
  }
  bool ChainCompleted() const override { return chainCompleted; }
  bool ReachedAppType() const override { return reachedAppType; }
  String AppTypeToSave() const override { return appTypeToSave; }
  String OwnAppType(const String& part) const override {
    const auto found = ownAppTypes.find(part);
    return found == ownAppTypes.end() ? String() : found->second;
  }
  String Language() const override { return language; }
  WINDOW_SCALING WindowScaling() const override { return windowScaling; }
  utils::AUTO_UPDATE_TYPE AutoUpdateType() const override { return autoUpdateType; }
  SEEDING_STATE SeedingMode() const override { return seedingMode; }
  std::uint32_t DownloadingSpeedLimit() const override { return speedLimit; }
  String StatsServiceUrl() const override { return statsServiceUrl; }

  String chainName;
  std::vector<String> chainParts;
  std::vector<String> declaredParts;
  String currentPart;
  // Not worked out from chainParts and currentPart: with parts a, b, c and currentPart c, this
  // stays empty until the test puts a and b in it.
  std::vector<String> partsBeforeCurrent;
  std::set<String> systemParts;
  std::map<String, String> versions;
  bool chainCompleted = false;
  bool reachedAppType = false;
  String appTypeToSave;
  // Keyed by part and separate from appTypeToSave; a part missing here gives an empty String, with
  // no fallback to that field.
  std::map<String, String> ownAppTypes;
  String language;
  WINDOW_SCALING windowScaling = WINDOW_SCALING_DEFAULT;
  utils::AUTO_UPDATE_TYPE autoUpdateType = utils::AUTO_UPDATE_DEFAULT_DISABLED;
  SEEDING_STATE seedingMode = SEEDING_OFF;
  std::uint32_t speedLimit = 0;
  String statsServiceUrl;
};

}  // namespace qx::test
