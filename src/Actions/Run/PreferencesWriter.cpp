/*
 * The changing methods pack their work into a lambda and hand it to one of four private helpers,
 * which run it under the preferences' lock. What goes through pvt_Apply or pvt_MoveChain stays in
 * memory until a later save writes it along with the rest. pvt_ApplyAndSave and pvt_ApplyAndSaveIf
 * take a snapshot first and put it back when the change or the save throws. A version written to a
 * part is also passed on through pvt_Follow.
 */
#include "Actions/Run/PreferencesWriter.h"

#include "Actions/Run/InstalledVersions.h"
#include "Base/AutoUpdateType.h"
#include "Config/qxContent.h"
#include "Config/qxIntegrityOptions.h"

using qx::String;
using qx::utils::LauncherInfo;

namespace {

const wchar_t* const kUnknownVersion = L"unknown";

}  // namespace

PreferencesWriter::ChainPosition PreferencesWriter::MoveTo(const String& part) const {
  return pvt_MoveChain([&part](LauncherInfo& prefs) {
    prefs.GetChainsConfig().SetCurrentPart(part);
    // The answer becomes ChainPosition::changed, which speaks of the parts' state; a plain move
    // leaves it false, and currentPart tells where the chain is.
    return false;
  });
}

PreferencesWriter::ChainPosition PreferencesWriter::RestartChain() const {
  return pvt_MoveChain([](LauncherInfo& prefs) {
    prefs.GetChainsConfig().ResetProcessing();
    return false;
  });
}

PreferencesWriter::ChainPosition PreferencesWriter::RestoreFromAppType() const {
  return pvt_MoveChain([](LauncherInfo& prefs) { return prefs.GetChainsConfig().RestoreFromAppType(prefs); });
}

PreferencesWriter::AnswerMarks PreferencesWriter::TakeAnswer(const std::function<bool(const String&)>& isLatest,
                                                             const String& target) const {
  AnswerMarks marks;
  pvt_Apply([&](LauncherInfo& prefs) {
    qx::Content& content = prefs.GetChainsConfig();
    // Completion is set before HasReachedAppType is asked below, as that answer rests on the
    // completed parts. isLatest runs while the preferences are locked.
    for (const String& part : content.GetChainParts()) content.SetPartCompleted(part, isLatest(part));
    content.SetCurrentPart(target);
    // Read back rather than copied from target, because a target outside the chain does not move
    // it.
    marks.currentPart = content.GetCurrentPart();
    marks.reached = content.HasReachedAppType(prefs);
    const auto retry = prefs.GetRetryInfo();
    // The empty test keeps an unset retry from matching an empty current part. A retry of "ru" is
    // forgotten when the chain now stands at "ru"; at another part it goes on waiting.
    if (!retry.text.empty() && retry.text == marks.currentPart) {
      prefs.SetRetryInfo(LauncherInfo::RetryInfo{});
      marks.retryOfPart = true;
    }
  });
  return marks;
}

void PreferencesWriter::InstallVersion(const String& part, const String& version) const {
  pvt_Apply([&](LauncherInfo& prefs) {
    prefs.SetValue(part, version);
    pvt_Follow(part, version);
    const String request = String::Format(L"integrity_%s", part);
    // For part "ru", integrity_ru gives way to integrity_ru_started. Without a request no mark is
    // added, whereas StartIntegrity adds it regardless.
    if (prefs.GetOptions().HasTarget(request)) {
      prefs.GetOptions().RemoveTarget(request);
      prefs.GetOptions().AddTarget(String::Format(L"integrity_%s_started", part));
    }
  });
}

PreferencesWriter::Completion PreferencesWriter::CompleteRun() const {
  Completion completion;
  pvt_Apply([&](LauncherInfo& prefs) {
    completion.reached = prefs.GetChainsConfig().HasReachedAppType(prefs);
    prefs.SetLaunchCount(prefs.GetLaunchCount() + 1);
    prefs.SetInstallModeEnabled(false);
    completion.autoUpdate = prefs.GetAutoUpdate();
  });
  return completion;
}

void PreferencesWriter::SetForceUpdaters(bool force) const {
  pvt_Apply([force](LauncherInfo& prefs) {
    if (force) {
      prefs.GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
    } else {
      prefs.GetOptions().ClearFlags(OPTION_FORCE_UPDATERS);
    }
  });
}

void PreferencesWriter::RememberRetry(const String& target) const {
  pvt_Apply([&](LauncherInfo& prefs) {
    auto retry = prefs.GetRetryInfo();
    // The first target remembered stays until TakeAnswer clears it; later ones do not replace it.
    if (retry.text.empty()) {
      retry.text = target;
      prefs.SetRetryInfo(retry);
    }
  });
}

void PreferencesWriter::UpdateAppTypeFile() const {
  pvt_Apply([](LauncherInfo& prefs) { prefs.GetChainsConfig().UpdateAppTypeFile(prefs); });
}

void PreferencesWriter::SaveAppTypeFile() const {
  pvt_Apply([](LauncherInfo& prefs) { prefs.GetChainsConfig().SaveAppType(prefs); });
}

void PreferencesWriter::StartIntegrity(const String& part) const {
  pvt_ApplyAndSave([&](LauncherInfo& prefs) {
    prefs.GetOptions().RemoveTarget(String::Format(L"integrity_%s", part));
    prefs.GetOptions().AddTarget(String::Format(L"integrity_%s_started", part));
  });
}

void PreferencesWriter::FinishIntegrity(const String& part, bool resetVersion) const {
  pvt_ApplyAndSave([&](LauncherInfo& prefs) {
    prefs.GetOptions().RemoveTarget(String::Format(L"integrity_%s_started", part));
    if (resetVersion) prefs.SetValue(part, kUnknownVersion);
  });
  // Reached only after the save succeeded: a throw above leaves the installed versions alone, in
  // step with the restored preferences.
  if (resetVersion) pvt_Follow(part, kUnknownVersion);
}

void PreferencesWriter::RecordUpdaterOutcome(const String& part, const UpdaterOutcome& outcome) const {
  pvt_ApplyAndSave([&](LauncherInfo& prefs) {
    // A part without the check gets no request, but the outcome's other marks still apply to it.
    if (outcome.checkIntegrity && prefs.GetChainsConfig().HasIntegrityFlag(part)) {
      prefs.GetOptions().AddTarget(qx::utils::IntegrityOptionName(part));
    }
    if (outcome.versionUnknown) prefs.SetValue(part, kUnknownVersion);
    if (outcome.applyUpdates) prefs.GetOptions().SetFlags(OPTION_APPLY_UPDATES);
  });
  if (outcome.versionUnknown) pvt_Follow(part, kUnknownVersion);
}

void PreferencesWriter::PreferChain(const String& chain) const {
  pvt_ApplyAndSave([&chain](LauncherInfo& prefs) { prefs.GetChainsConfig().SetPreferredChain(chain, false, true); });
}

bool PreferencesWriter::PreferChainOfTarget(const String& target, String& chain) const {
  return pvt_ApplyAndSaveIf([&](LauncherInfo& prefs) {
    qx::Content& chains = prefs.GetChainsConfig();
    chain = chains.GetChainForTarget(target);
    // Nothing has been changed at this point, as pvt_ApplyAndSaveIf needs for a false answer.
    if (!chains.HasChain(chain)) return false;
    chains.SetPreferredChain(chain, false, true);
    return true;
  });
}

String PreferencesWriter::SetAutoUpdateType(std::int32_t type) const {
  String stored;
  pvt_ApplyAndSave([&](LauncherInfo& prefs) {
    prefs.SetAutoUpdateType(static_cast<qx::utils::AUTO_UPDATE_TYPE>(type));
    prefs.SetDisplayAutoUpdate(DISPLAY_AUTO_UPDATE_SHOWN);
    // Taken from the preferences after the change, so the text names the kind in effect and not
    // simply the type passed in.
    stored = AutoUpdateTypeToString(static_cast<std::uint32_t>(prefs.GetAutoUpdate()));
  });
  return stored;
}

bool PreferencesWriter::SetIntegrityRequest(const String& part, bool add, bool save) const {
  // One hold for the change and the write.
  const auto change = [&part, add](LauncherInfo& prefs) {
    // The answer tells whether the part has the check, not whether the option set differed: adding
    // a word that is already there gives true as well.
    if (!prefs.GetChainsConfig().HasIntegrityFlag(part)) return false;
    const String word = qx::utils::IntegrityOptionName(part);
    if (add) {
      prefs.GetOptions().AddTarget(word);
    } else {
      prefs.GetOptions().RemoveTarget(word);
    }
    return true;
  };
  if (save) return pvt_ApplyAndSaveIf(change);
  bool changed = false;
  pvt_Apply([&](LauncherInfo& prefs) { changed = change(prefs); });
  return changed;
}

// The temporary lock lasts to the end of the statement, so it covers the whole write.
void PreferencesWriter::Save() const { pvt_preferences.Lock()->Save(pvt_file); }

void PreferencesWriter::pvt_Apply(const Change& change) const {
  auto prefs = pvt_preferences.Lock();
  change(*prefs);
}

PreferencesWriter::ChainPosition PreferencesWriter::pvt_MoveChain(const Decision& change) const {
  ChainPosition position;
  pvt_Apply([&](LauncherInfo& prefs) {
    position.changed = change(prefs);
    // Read in the same hold as the change, so no other holder of the lock can move the chain in
    // between.
    position.currentPart = prefs.GetChainsConfig().GetCurrentPart();
  });
  return position;
}

void PreferencesWriter::pvt_ApplyAndSave(const Change& change) const {
  auto prefs = pvt_preferences.Lock();
  // The lock is held from here past the restore, so no other holder of it sees values whose save
  // failed.
  const auto snapshot = prefs->Snapshot();
  try {
    change(*prefs);
    prefs->Save(pvt_file);
  } catch (...) {
    prefs->CopyFrom(snapshot);
    throw;
  }
}

bool PreferencesWriter::pvt_ApplyAndSaveIf(const Decision& change) const {
  auto prefs = pvt_preferences.Lock();
  const auto snapshot = prefs->Snapshot();
  try {
    // A false answer leaves without putting the snapshot back, so a change must decide before it
    // touches anything.
    if (!change(*prefs)) return false;
    prefs->Save(pvt_file);
  } catch (...) {
    prefs->CopyFrom(snapshot);
    throw;
  }
  return true;
}

void PreferencesWriter::pvt_Follow(const String& part, const String& version) const {
  // A writer made without installed versions changes the preferences alone.
  if (pvt_versions != nullptr) pvt_versions->Set(part, version);
}
