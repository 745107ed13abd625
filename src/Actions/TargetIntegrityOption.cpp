/*
 * Sets or clears a part's integrity request in the preferences through one change routine, run
 * either with a save or in memory only.
 */
#include "Actions/TargetIntegrityOption.h"

#include "Config/qxContent.h"
#include "Config/qxIntegrityOptions.h"

bool SetTargetIntegrityOption(const PreferencesWriter& writer, const qx::String& part, bool add, bool save) {
  // One hold for the change and the write.
  const auto change = [&part, add](qx::utils::LauncherInfo& prefs) {
    // A part without the integrity flag leaves the options untouched, for a removal as well as for
    // an addition.
    if (!prefs.GetChainsConfig().HasIntegrityFlag(part)) return false;
    const qx::String word = qx::utils::IntegrityOptionName(part);
    if (add) {
      prefs.GetOptions().AddTarget(word);
    } else {
      prefs.GetOptions().RemoveTarget(word);
    }
    return true;
  };
  bool changed = false;
  if (save) {
    changed = writer.ApplyAndSaveIf(change);
  } else {
    writer.Apply([&](qx::utils::LauncherInfo& prefs) { changed = change(prefs); });
  }
  return add && changed;
}
