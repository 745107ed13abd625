#pragma once
// What the statistics tell of the launcher's settings and of the game's chain, read
// each time an event asks: the user may change the language or the limits at any
// time, and an update moves the chain's current part, completes parts and records
// their versions. The collector's owner gives a view over the preferences
// (PreferencesStatisticsSettings); a test may give one of its own. Without one the
// statistics see nothing recorded (Nothing).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxWindowScaling.h"

class StatisticsSettings {
 public:
  virtual ~StatisticsSettings() = default;

  // Taken by the collector's handle before the collector's own lock and kept as long
  // as the handle: a view that reads under a lock of its own takes that lock here, so
  // that the two locks always come in one order and a reporter may hold the view's
  // lock or not. Empty for a view without a lock.
  virtual std::shared_ptr<const void> Hold() const = 0;

  // The selected chain's name; its parts, in chain order; every part the game's
  // description declares.
  virtual qx::String ChainName() const = 0;
  virtual std::vector<qx::String> ChainParts() const = 0;
  virtual std::vector<qx::String> DeclaredParts() const = 0;
  // The chain's current part, empty before the first; the parts before it, all of
  // them before the first.
  virtual qx::String CurrentPart() const = 0;
  virtual std::vector<qx::String> PartsBeforeCurrent() const = 0;
  // The part updates the launcher.
  virtual bool IsSystemPart(const qx::String& part) const = 0;
  // The part's installed version; empty when none is recorded.
  virtual qx::String InstalledVersion(const qx::String& part) const = 0;
  // Every part of the selected chain is completed; the completed parts reach the
  // chain's app type.
  virtual bool ChainCompleted() const = 0;
  virtual bool ReachedAppType() const = 0;
  // The app type the completed parts reach, as app_type.xml is saved with it; the
  // part's own app type, empty when it has none of its own.
  virtual qx::String AppTypeToSave() const = 0;
  virtual qx::String OwnAppType(const qx::String& part) const = 0;

  // The user's settings.
  virtual qx::String Language() const = 0;
  virtual WINDOW_SCALING WindowScaling() const = 0;
  virtual qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const = 0;
  virtual SEEDING_STATE SeedingMode() const = 0;
  // Bytes per second; 0 for none.
  virtual std::uint32_t DownloadingSpeedLimit() const = 0;
  // The launcher endpoint's base URL (the stats_service_url setting).
  virtual qx::String StatsServiceUrl() const = 0;

  // The view of nothing recorded: empty texts and lists, no part, every flag off.
  static const StatisticsSettings& Nothing();
};

// The current part's name as the statistics records key it (UTF-8).
inline std::string CurrentPartName(const StatisticsSettings& settings) { return settings.CurrentPart().ToUtf8(); }
