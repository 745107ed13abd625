/*
 * Gives an update run its two views of the preferences: a one-time copy (ReadUpdateSettings) and
 * live answers (PreferencesLiveSettings), each of which takes the lock anew. The copy reads the
 * folders first, then everything from the preferences under a single lock so that its values agree
 * with one another, and works out the thread count after letting go. Two live calls give no such
 * agreement, since the preferences may change between them. The helpers that read preferences or
 * content do not lock; their callers hold the lock.
 */
#include "Actions/Run/PreferencesSettings.h"

#include "Archive/ExtractionPool.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Config/qxContent.h"
#include "Config/qxContentTexts.h"
#include "Config/qxIntegrityOptions.h"
#include "Platform/Paths.h"

using qx::String;
using qx::utils::LauncherInfo;

namespace {

// A null path becomes an empty string, so no String is built from a null pointer.
String PathOrEmpty(const wchar_t* path) { return path != nullptr ? String(path) : String(); }

void ReadPaths(const qx::utils::PathVariables& paths, UpdateSettings& settings) {
  settings.gameFolder = PathOrEmpty(paths.GetWorkingDirUnc());
  // Cuts every trailing separator, but the size check leaves a path that is one lone separator as
  // it is. Only gameFolder is trimmed; workingDir keeps the form it is given in.
  while (settings.gameFolder.size() > 1 && settings.gameFolder.back() == qx::platform::kPathSeparator)
    settings.gameFolder.pop_back();
  settings.workingDir = PathOrEmpty(paths.GetWorkingDir());
  settings.patchFolder = PathOrEmpty(paths.GetPatchPath());
  settings.workFolder = PathOrEmpty(paths.GetPatchWorkPath());
  settings.clientFile = PathOrEmpty(paths.GetClientFile());
  settings.clientPath = PathOrEmpty(paths.GetClientFilePath());
  settings.preferencesFile = PathOrEmpty(paths.GetLauncherInfoFilePath());
}

void ReadChain(const qx::Content& content, const String& lang, UpdateSettings& settings) {
  settings.chain = content.GetChainParts();
  settings.startPart = content.GetCurrentPart();
  settings.systemPart = content.GetSystemPart();
  settings.statsPart = content.GetStatsPart();
  const qx::Content::StringList kept = content.GetKeptParts();
  settings.keptParts.assign(kept.begin(), kept.end());
  // Parts outside the chain have no language and no flags of their own.
  for (const String& part : settings.chain) {
    const qx::Content::CHAIN_PART_INFO info = content.GetPart(part);
    // With the language "en" the suffix is "_en"; a part without a language gets no entry at all.
    if (info.has_lang) settings.partSuffixes[part] = String::Format(L"_%s", lang);
    if (info.system) settings.systemParts.insert(part);
  }
}

// Whether the app type the completed parts reach lies further along the chain
// than the active one.
bool ReachedAppTypeMovesForward(const LauncherInfo& preferences) {
  const qx::Content& content = preferences.GetChainsConfig();
  const String reached = content.GetReachedPart(preferences);
  // No part has been reached, so there is nothing to move to.
  if (reached.empty()) return false;
  const String appType = content.GetPart(reached).GetAppType(preferences.GetInstallModeEnabled());
  const String active = content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  // From no active app type, or from the initial one, a different reached type counts as forward
  // without comparing positions.
  if (active.empty() || active == content.GetInitialAppType()) return true;
  // The order of the parts decides: a reached part at index 2 against an active one at index 1
  // gives true, while an equal or lower index gives false.
  return content.GetPartIndex(reached) > content.GetPartIndex(content.GetPartForAppType(active, preferences));
}

// "sd" chains are told as "content", "hd" chains as "hdcontent"; others by their name.
String ContentNameOf(const qx::Content& content, const String& chain) {
  // The chain's target decides, not its name, so a chain of any name whose target is "sd" yields
  // "content".
  const String target = content.GetChainInfo(chain).target;
  if (target == L"sd") return L"content";
  if (target == L"hd") return L"hdcontent";
  return chain;
}

}  // namespace

UpdateSettings ReadUpdateSettings(qx::utils::PreferencesRef preferences, const qx::utils::PathVariables& paths,
                                  const String& diffFolder) {
  UpdateSettings settings;
  ReadPaths(paths, settings);
  settings.diffFolder = diffFolder;
  // Declared outside the block because it is read under the lock but used after it.
  std::int32_t maxConcurrency = 0;
  {
    // The block ends the lock before the processor count is asked for. FetchSettings::From and
    // ReadChain both need it held.
    auto prefs = preferences.Lock();
    settings.fetch = FetchSettings::From(*prefs);
    settings.lang = prefs->GetLang();
    settings.updaterPublicKey = prefs->GetUpdaterPublicKey();
    maxConcurrency = prefs->GetMaxConcurrency();
    const auto& urls = prefs->GetPatchInfoUrls();
    settings.serviceUrls.assign(urls.begin(), urls.end());
    ReadChain(prefs->GetChainsConfig(), settings.lang, settings);
    settings.protocolVersion = prefs->GetProtocolVersion();
  }
  settings.unpackThreads =
      qx::archive::ComputeExtractThreads(static_cast<std::int32_t>(qx::utils::GetProcessorCount()), maxConcurrency);
  return settings;
}

// The temporary that Lock returns lives until the whole expression ends, so the value is read
// under the lock and handed back as a copy. The other one-line methods below rely on the same
// rule.
TRANSPORT_TYPE PreferencesLiveSettings::Transport() const { return pvt_preferences.Lock()->GetLauncherTransport(); }

qx::utils::AUTO_UPDATE_TYPE PreferencesLiveSettings::AutoUpdate() const {
  return pvt_preferences.Lock()->GetAutoUpdate();
}

bool PreferencesLiveSettings::ForceUpdaters() const {
  return pvt_preferences.Lock()->GetOptions().HasFlags(OPTION_FORCE_UPDATERS);
}

bool PreferencesLiveSettings::ApplyUpdates() const {
  return pvt_preferences.Lock()->GetOptions().HasFlags(OPTION_APPLY_UPDATES);
}

bool PreferencesLiveSettings::IsCompleted(const String& part) const {
  return pvt_preferences.Lock()->GetChainsConfig().IsPartCompleted(part);
}

bool PreferencesLiveSettings::AppTypeMovesForward() const {
  return ReachedAppTypeMovesForward(*pvt_preferences.Lock());
}

bool PreferencesLiveSettings::IntegrityRequested(const String& part) const {
  auto prefs = pvt_preferences.Lock();
  // A part without the integrity flag answers false even when an option names it.
  if (!prefs->GetChainsConfig().HasIntegrityFlag(part)) return false;
  // A started check still counts as requested, so this stays true when only the started option is
  // left.
  return prefs->GetOptions().HasTarget(qx::utils::IntegrityOptionName(part)) ||
         prefs->GetOptions().HasTarget(qx::utils::IntegrityStartedOptionName(part));
}

bool PreferencesLiveSettings::IntegrityStarted(const String& part) const {
  auto prefs = pvt_preferences.Lock();
  return prefs->GetChainsConfig().HasIntegrityFlag(part) &&
         prefs->GetOptions().HasTarget(qx::utils::IntegrityStartedOptionName(part));
}

bool PreferencesLiveSettings::IntegrityRecoveryShown() const {
  return qx::utils::IsIntegrityRecoveryShown(*pvt_preferences.Lock());
}

String PreferencesLiveSettings::ChainTarget() const {
  return pvt_preferences.Lock()->GetChainsConfig().GetCurrentChainInfo(false).target;
}

UpdaterChains PreferencesLiveSettings::Chains() const {
  UpdaterChains told;
  // Held to the end of the method, because content is a reference into the locked preferences and
  // the loop reads through it.
  auto prefs = pvt_preferences.Lock();
  const qx::Content& content = prefs->GetChainsConfig();
  // Read once before the loop; each chain whose target equals it is marked, so several chains may
  // carry the mark.
  const String saved = content.GetAppTypeToSave(*prefs);
  for (const qx::Content::CHAIN_INFO& chain : content.GetSupportedChains()) {
    const wchar_t* text = qx::ContentTexts::GetChainTargetText(content, chain.GetName(), prefs->GetLang());
    // A chain without a target text is still listed, with an empty text in place of the null.
    told.chains.push_back({chain.GetName(), text != nullptr ? String(text) : String(), chain.GetWin64(),
                           chain.target == saved});
  }
  told.defaultChain = content.GetDefaultChain();
  told.defaultPart = ContentNameOf(content, told.defaultChain);
  told.selectedPart = ContentNameOf(content, content.GetSelectedChainName());
  return told;
}

String PreferencesLiveSettings::ChainCaption(const String& name) const {
  // Kept in a variable so that the content and the language come from the same locked state.
  auto prefs = pvt_preferences.Lock();
  return qx::ContentTexts::GetSelectedChainText(prefs->GetChainsConfig(), name, prefs->GetLang());
}
