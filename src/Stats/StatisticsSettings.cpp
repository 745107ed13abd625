/*
 * Supplies the settings view for statistics that were given none: a stateless object whose answers
 * are all empty, false, zero or a default, so it can be asked like any other view. Nothing hands
 * out one shared instance of it.
 */
#include "Stats/StatisticsSettings.h"

using qx::String;

namespace {

class NothingRecorded final : public StatisticsSettings {
 public:
  std::shared_ptr<const void> Hold() const override { return nullptr; }
  String ChainName() const override { return String(); }
  std::vector<String> ChainParts() const override { return {}; }
  std::vector<String> DeclaredParts() const override { return {}; }
  String CurrentPart() const override { return String(); }
  // An empty current part calls for the whole chain here, and the chain is empty too, so the
  // answers agree.
  std::vector<String> PartsBeforeCurrent() const override { return {}; }
  bool IsSystemPart(const String&) const override { return false; }
  String InstalledVersion(const String&) const override { return String(); }
  bool ChainCompleted() const override { return false; }
  bool ReachedAppType() const override { return false; }
  String AppTypeToSave() const override { return String(); }
  String OwnAppType(const String&) const override { return String(); }
  String Language() const override { return String(); }
  WINDOW_SCALING WindowScaling() const override { return WINDOW_SCALING_DEFAULT; }
  qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const override { return qx::utils::AUTO_UPDATE_DEFAULT_DISABLED; }
  SEEDING_STATE SeedingMode() const override { return SEEDING_OFF; }
  std::uint32_t DownloadingSpeedLimit() const override { return 0; }
  String StatsServiceUrl() const override { return String(); }
};

}  // namespace

const StatisticsSettings& StatisticsSettings::Nothing() {
  // Built on the first call, once even when several threads call together, and without state, so
  // the reference can be shared.
  static const NothingRecorded nothing;
  return nothing;
}
