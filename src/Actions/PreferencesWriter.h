#pragma once
// The one way an update run changes the preferences and keeps them: each change is
// made under the preferences lock, and a kept change is saved at once to the run's
// preferences file. A change whose save fails is undone before the failure goes on
// to the caller.
#include <functional>
#include <utility>

#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"

class PreferencesWriter {
 public:
  using Change = std::function<void(qx::utils::LauncherInfo&)>;
  // A change that tells whether it changed anything worth saving.
  using Decision = std::function<bool(qx::utils::LauncherInfo&)>;

  // file: where the preferences are saved (the context's preferencesFile).
  explicit PreferencesWriter(qx::String file) : pvt_file(std::move(file)) {}

  // Changes the preferences in memory only.
  void Apply(const Change& change) const;
  // Changes the preferences and saves them; when the save throws, the preferences
  // are put back as they were and the exception goes on.
  void ApplyAndSave(const Change& change) const;
  // As ApplyAndSave, but saves only when the change answers true (the answer is returned).
  bool ApplyAndSaveIf(const Decision& change) const;
  // Saves the preferences as they are; throws what the save throws.
  void Save() const;
  // The chains' app type file: the app type the completed parts reach saved, or the
  // file brought up to the chains as they are. Throws what the save throws.
  void SaveAppType() const;
  void UpdateAppTypeFile() const;

 private:
  qx::String pvt_file;
};
