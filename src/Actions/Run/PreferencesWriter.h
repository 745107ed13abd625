#pragma once
// The one way an update run changes the preferences and keeps them: each change is
// one typed method on the preferences object it is given (the process's in the
// application), made in one hold of that object's lock, and a kept change is
// saved at once to the run's preferences file. A change whose save fails is undone
// before the failure goes on to the caller. A part's version it writes, the run's
// installed versions follow.
#include <cstdint>
#include <functional>
#include <utility>

#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxPreferencesRef.h"

class InstalledVersions;

class PreferencesWriter {
 public:
  // What the chain is at after a change of its part or of its parts' processing state.
  struct ChainPosition {
    qx::String currentPart;
    bool changed = false;  // RestoreFromAppType: the parts' state changed
  };
  // What a taken update answer leaves.
  struct AnswerMarks {
    qx::String currentPart;
    bool reached = false;     // the completed parts reach the chain's app type
    bool retryOfPart = false;  // the answer was the retry of its part (the retry is forgotten)
  };
  // What a completed update leaves.
  struct Completion {
    bool reached = false;
    std::int32_t autoUpdate = 0;  // the automatic update's kind in effect
  };
  // What an updater module asks for as it finishes.
  struct UpdaterOutcome {
    bool checkIntegrity = false;  // the part's integrity at the next run (parts that have the check)
    bool versionUnknown = false;  // the part's version is no longer known
    bool applyUpdates = false;    // the launcher restarts to apply the update
  };

  // preferences: what is changed; file: where it is saved (the context's
  // preferencesFile); versions: the run's installed versions, which follow the
  // versions written.
  PreferencesWriter(qx::utils::PreferencesRef preferences, qx::String file, InstalledVersions* versions = nullptr)
      : pvt_preferences(preferences), pvt_file(std::move(file)), pvt_versions(versions) {}

  // The chain's current part (a part outside the chain moves nowhere).
  ChainPosition MoveTo(const qx::String& part) const;
  // Back to the chain's first part, the parts' processing state forgotten.
  ChainPosition RestartChain() const;
  // The chain's state as the app type file has it.
  ChainPosition RestoreFromAppType() const;
  // Each part of the chain completed as isLatest says, the chain moved to target.
  AnswerMarks TakeAnswer(const std::function<bool(const qx::String&)>& isLatest, const qx::String& target) const;
  // The part installed at the version; a requested integrity check of it is started.
  void InstallVersion(const qx::String& part, const qx::String& version) const;
  // Counts the launch, leaves the install mode.
  Completion CompleteRun() const;
  // The updater modules run again at the next update; or not.
  void SetForceUpdaters(bool force) const;
  // The target is the one to retry, unless a retry is already waiting.
  void RememberRetry(const qx::String& target) const;
  // app_type.xml: rewritten where the recorded versions no longer support it; saved.
  void UpdateAppTypeFile() const;
  void SaveAppTypeFile() const;

  // Saved at once: the part's integrity check starts (the request becomes "started");
  // it finishes, the version becoming unknown with resetVersion.
  void StartIntegrity(const qx::String& part) const;
  void FinishIntegrity(const qx::String& part, bool resetVersion) const;
  // Saved at once, when anything is asked.
  void RecordUpdaterOutcome(const qx::String& part, const UpdaterOutcome& outcome) const;
  // Saved at once: the chain to prefer at the next selection.
  void PreferChain(const qx::String& chain) const;
  // The chain of the target preferred and saved; false when the chains have none
  // (chain: the name looked up, for the caller's messages, even when the save throws).
  bool PreferChainOfTarget(const qx::String& target, qx::String& chain) const;
  // Saved at once: the automatic update's kind, the choice shown; the kind in effect as text.
  qx::String SetAutoUpdateType(std::int32_t type) const;
  // The part's integrity request added or removed, saved with save; false for a
  // part without the check.
  bool SetIntegrityRequest(const qx::String& part, bool add, bool save) const;

  // Saves the preferences as they are; throws what the save throws.
  void Save() const;

 private:
  using Change = std::function<void(qx::utils::LauncherInfo&)>;
  using Decision = std::function<bool(qx::utils::LauncherInfo&)>;

  // Changes the preferences in memory only.
  void pvt_Apply(const Change& change) const;
  // Changes the chain in memory and reads back the part it is at now; the change
  // answers whether the parts' state changed.
  ChainPosition pvt_MoveChain(const Decision& change) const;
  // Changes the preferences and saves them; when the save throws, the preferences
  // are put back as they were and the exception goes on.
  void pvt_ApplyAndSave(const Change& change) const;
  // As pvt_ApplyAndSave, but saves only when the change answers true (the answer is returned).
  bool pvt_ApplyAndSaveIf(const Decision& change) const;
  void pvt_Follow(const qx::String& part, const qx::String& version) const;

  qx::utils::PreferencesRef pvt_preferences;
  qx::String pvt_file;
  InstalledVersions* pvt_versions;
};
