#pragma once
// The few settings an update run must see change while it goes, each read when it
// is asked: the user may change the transport or ask for the updater modules again,
// and the run itself (its writer) moves the chain's current part, completes parts
// and records versions and integrity requests. The run's owner gives a view over
// the preferences (PreferencesLiveSettings); a test gives one of its own. Some
// answers are settings of the preferences file, typed as its rows type them; the
// rest is what the game's description and the options make of the preferences.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"
#include "Config/qxLauncherSettings.h"

// The supported chains as the updater modules are told them.
struct UpdaterChains {
  struct Chain {
    qx::String name;
    qx::String targetText;     // the localized name of the chain's target; empty when none
    bool win64 = false;
    bool targetOfSavedAppType = false;  // the chain's target is the app type the completed parts reach
  };
  std::vector<Chain> chains;  // in the order the description gives them
  qx::String defaultChain;
  qx::String defaultPart;   // the default chain's content name ("content" for "sd", "hdcontent" for "hd")
  qx::String selectedPart;  // the same for the selected chain
};

class LiveSettings {
 public:
  virtual ~LiveSettings() = default;

  // The transport and the interface language as they are now.
  virtual TRANSPORT_TYPE Transport() const = 0;
  virtual qx::String Language() const = 0;
  // The options: run the updater modules again; the last restart did not apply the update.
  virtual bool ForceUpdaters() const = 0;
  virtual bool ApplyUpdates() const = 0;
  // The chain's current part.
  virtual qx::String CurrentPart() const = 0;
  virtual bool IsCompleted(const qx::String& part) const = 0;
  // The part's installed version; empty when none is recorded.
  virtual qx::String InstalledVersion(const qx::String& part) const = 0;
  // The completed parts reach the chain's app type; that app type lies beyond the active one.
  virtual bool ReachedAppType() const = 0;
  virtual bool AppTypeMovesForward() const = 0;
  // The part's integrity check is asked for (requested or started); has started.
  virtual bool IntegrityRequested(const qx::String& part) const = 0;
  virtual bool IntegrityStarted(const qx::String& part) const = 0;
  // The page may offer the integrity recovery: some kept part has the integrity flag
  // and the setting shows it.
  virtual bool IntegrityRecoveryShown() const = 0;
  // The automatic update's kind as in effect, and as chosen (the setting as stored).
  virtual qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const = 0;
  virtual qx::utils::AUTO_UPDATE_TYPE AutoUpdate() const = 0;
  // The target of the chain in effect (the preferred one, else the selected one).
  virtual qx::String ChainTarget() const = 0;
  virtual UpdaterChains Chains() const = 0;
  // The caption of a part or of a supported chain's target in the interface language.
  virtual qx::String ChainCaption(const qx::String& name) const = 0;
};
