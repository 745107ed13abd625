/*
 * Runs each change of the shared preferences under their lock and, for the saving variants, rolls
 * memory back when the change or the save throws, so that memory does not run ahead of the file.
 */
#include "Actions/PreferencesWriter.h"

#include "Config/qxLauncherInfoSingle.h"

using qx::utils::LauncherInfoSingle;

void PreferencesWriter::Apply(const Change& change) const {
  auto prefs = LauncherInfoSingle::GetLocked();
  change(*prefs);
}

void PreferencesWriter::ApplyAndSave(const Change& change) const {
  auto prefs = LauncherInfoSingle::GetLocked();
  const auto snapshot = prefs->Snapshot();
  try {
    change(*prefs);
    prefs->Save(pvt_file);
  } catch (...) {
    // Still under the lock taken above, so other holders of the lock never see the half-made
    // change.
    prefs->CopyFrom(snapshot);
    throw;
  }
}

bool PreferencesWriter::ApplyAndSaveIf(const Decision& change) const {
  auto prefs = LauncherInfoSingle::GetLocked();
  const auto snapshot = prefs->Snapshot();
  try {
    // On false nothing is restored: edits made by such a change stay in memory.
    if (!change(*prefs)) return false;
    prefs->Save(pvt_file);
  } catch (...) {
    prefs->CopyFrom(snapshot);
    throw;
  }
  return true;
}

void PreferencesWriter::Save() const { LauncherInfoSingle::GetLocked()->Save(pvt_file); }

void PreferencesWriter::SaveAppType() const {
  Apply([](qx::utils::LauncherInfo& info) { info.GetChainsConfig().SaveAppType(); });
}

void PreferencesWriter::UpdateAppTypeFile() const {
  Apply([](qx::utils::LauncherInfo& info) { info.GetChainsConfig().UpdateAppTypeFile(); });
}
