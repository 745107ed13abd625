// The queries on the game content: those that take the preferences lock
// themselves, the integrity requests, the app-type progress and the content list
// and texts the page and the messages show.
#include <algorithm>

#include "Base/qxPathVariables.h"
#include "Config/qxAppTypeProgress.h"
#include "Config/qxContent.h"
#include "Config/qxContentList.h"
#include "Config/qxContentTexts.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Paths.h"

namespace qx {

using utils::LauncherInfoSingle;

// Many queries here come in pairs: the form without preferences takes the lock and forwards, and
// the form with them works on what the caller already holds. Code that has the lock should call
// the second form, so as not to lock again.
String Content::GetTargetOfChain() { return GetTargetOfChain(*LauncherInfoSingle::GetLocked()); }

String Content::GetTargetOfChain(const utils::LauncherInfo& preferences) {
  return preferences.GetChainsConfig().GetCurrentChainInfo(false).target;
}

bool Content::IsStatsPart(const String& name) {
  return name == LauncherInfoSingle::GetLocked()->GetChainsConfig().GetStatsPart();
}

bool Content::IsSystemPart(const String& part) {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetPart(part).system;
}

bool Content::IsLangDependentPart(const String& part) {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetPart(part).has_lang;
}

Content::StringList Content::GetSupportedChainNamesLocked() {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetSupportedChainNames();
}

// Filters the declared parts by HasLangDeclared and keeps their order. The lock is taken once for
// the list and once more for each part, not held across the loop.
Content::StringList Content::GetLangDependentParts() {
  const StringList declared = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetAllParts();
  StringList parts;
  for (const String& part : declared) {
    if (LauncherInfoSingle::GetLocked()->GetChainsConfig().HasLangDeclared(part)) parts.push_back(part);
  }
  return parts;
}

// Replaces a chain name in place with the part that belongs to its target: "sd" becomes content
// and "hd" becomes hdcontent. Any other target leaves the caller's text as it was.
void Content::GetPartForTarget(String& chain) {
  const String target = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainInfo(chain).target;
  if (target == L"sd") {
    chain = L"content";
  } else if (target == L"hd") {
    chain = L"hdcontent";
  }
}

// The result ends with a separator, so a file name can be appended directly. IsLangDependentPart
// has released its lock by the time the language is read under a second one.
String Content::GetPartFolder(const String& part) {
  const String suffix =
      IsLangDependentPart(part) ? String::Format(L"_%s", LauncherInfoSingle::GetLocked()->GetLang()) : String();
  return String::Format(L"%s%s%s%s%s", utils::PathVariables::Instance().GetPatchWorkPath(),
                        platform::kPathSeparatorText, part, suffix, platform::kPathSeparatorText);
}

bool Content::HasIntegrityFlag(const String& part) const { return GetPart(part).integrity; }

bool Content::IsIntegrityPart(const String& part) {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().HasIntegrityFlag(part);
}

// Reads this object's own supported chains and takes no lock. The part must be among the kept
// parts and carry the integrity flag in at least one supported chain: flagged in one of two chains
// is enough, but flagged and not kept gives false.
bool Content::IsIntegrityPartInSupportedChains(const String& part) const {
  const StringList& kept = pvt_supported.keptParts;
  if (std::find(kept.begin(), kept.end(), part) == kept.end()) return false;
  for (const auto& [chain, parts] : pvt_supported.chainParts) {
    const auto it = parts.find(part);
    if (it != parts.end() && it->second.integrity) return true;
  }
  return false;
}

bool Content::IsIntegrityStarted(const String& part) {
  return IsIntegrityStarted(*LauncherInfoSingle::GetLocked(), part);
}

// The flag is tested first, so an option left behind for a part that has no integrity flag does
// not count as a started check.
bool Content::IsIntegrityStarted(const utils::LauncherInfo& preferences, const String& part) {
  if (!preferences.GetChainsConfig().HasIntegrityFlag(part)) return false;
  return preferences.GetOptions().HasTarget(utils::IntegrityStartedOptionName(part));
}

bool Content::IsIntegrityRequested(const String& part) {
  return IsIntegrityRequested(*LauncherInfoSingle::GetLocked(), part);
}

// A started check also counts as requested. The answer is therefore true with either option
// present, and false only when both are absent or the part lacks the flag.
bool Content::IsIntegrityRequested(const utils::LauncherInfo& preferences, const String& part) {
  if (!preferences.GetChainsConfig().HasIntegrityFlag(part)) return false;
  if (preferences.GetOptions().HasTarget(utils::IntegrityOptionName(part))) return true;
  return IsIntegrityStarted(preferences, part);
}

bool Content::HasIntegrityPart() { return HasIntegrityPart(*LauncherInfoSingle::GetLocked()); }

// Content and flags both come from the preferences passed in. The search ends at the first kept
// part with the flag, and an empty list gives false.
bool Content::HasIntegrityPart(const utils::LauncherInfo& preferences) {
  const Content& content = preferences.GetChainsConfig();
  for (const String& part : content.GetKeptParts()) {
    if (content.HasIntegrityFlag(part)) return true;
  }
  return false;
}

// Static, so it judges the chain held in the shared preferences. The named prefs keeps the lock
// until the return, which lets AppTypeProgress read the content and the options from one
// consistent state.
bool Content::IsCompletedUpTo(const String& part) {
  auto prefs = LauncherInfoSingle::GetLocked();
  return AppTypeProgress(prefs->GetChainsConfig(), *prefs).IsCompletedUpTo(part);
}

bool Content::IsChainCompleted() const { return IsChainCompleted(*LauncherInfoSingle::GetLocked()); }

// Unlike the static queries, this one takes the chain from this object and only the rest of the
// state from the preferences. The two can differ when it is called on a Content other than the one
// stored there.
bool Content::IsChainCompleted(const utils::LauncherInfo& preferences) const {
  return AppTypeProgress(*this, preferences).IsChainCompleted();
}

String Content::GetReachedPart() const { return GetReachedPart(*LauncherInfoSingle::GetLocked()); }

String Content::GetReachedPart(const utils::LauncherInfo& preferences) const {
  return AppTypeProgress(*this, preferences).GetReachedPart();
}

bool Content::HasReachedAppType() const { return HasReachedAppType(*LauncherInfoSingle::GetLocked()); }

// An empty part name is the sign that no app type has been reached yet, so this needs no separate
// calculation.
bool Content::HasReachedAppType(const utils::LauncherInfo& preferences) const {
  return !GetReachedPart(preferences).empty();
}

String Content::GetAppTypeToSave() const { return GetAppTypeToSave(*LauncherInfoSingle::GetLocked()); }

String Content::GetAppTypeToSave(const utils::LauncherInfo& preferences) const {
  return AppTypeProgress(*this, preferences).GetAppTypeToSave();
}

String Content::GetPartForAppType(const String& appType) const {
  return GetPartForAppType(appType, *LauncherInfoSingle::GetLocked());
}

String Content::GetPartForAppType(const String& appType, const utils::LauncherInfo& preferences) const {
  return AppTypeProgress(*this, preferences).GetPartForAppType(appType);
}

// Counts for the chain in the shared preferences; ContentList subtracts one from the result to
// learn how many intermediate states to list.
std::int32_t Content::CountAppTypeParts() {
  auto prefs = LauncherInfoSingle::GetLocked();
  return AppTypeProgress(prefs->GetChainsConfig(), *prefs).CountAppTypeParts();
}

bool Content::PartLowersAppType(const String& part) {
  auto prefs = LauncherInfoSingle::GetLocked();
  return AppTypeProgress(prefs->GetChainsConfig(), *prefs).PartLowersAppType(part);
}

// Compares the target of the given chain with the app type that would be saved now. It passes
// *prefs on, because the form of GetAppTypeToSave without preferences would take the lock a second
// time while it is held here.
bool Content::IsTargetOfSavedAppType(const String& chain) {
  auto prefs = LauncherInfoSingle::GetLocked();
  const Content& content = prefs->GetChainsConfig();
  return content.GetChainInfo(chain).target == content.GetAppTypeToSave(*prefs);
}

// ContentList is a temporary that refers to this object and is gone once the text is returned, so
// nothing is cached and each call reads the state afresh. No lock may be assumed to cover the
// whole build: the queries it makes take their own.
String Content::BuildContentList() const { return ContentList(*this).Build(); }

std::vector<Content::CONTENT_TYPE_INFO> Content::BuildContentTypes(const SUPPORTED_CHAINS& supported) const {
  return ContentList(*this).BuildContentTypes(supported);
}

String Content::GetActiveContentType() const { return ContentList(*this).GetActiveContentType(); }

String Content::GetSwitchToContentType() const { return ContentList(*this).GetSwitchToContentType(); }

String Content::FindTextKey(const wchar_t* prefix, const std::vector<String>& parts) {
  return ContentTexts::FindTextKey(prefix, parts);
}

const wchar_t* Content::GetChainTargetText(const String& chain) { return ContentTexts::GetChainTargetText(chain); }

const wchar_t* Content::GetPartText(const String& part) { return ContentTexts::GetPartText(part); }

String Content::GetSelectedChainText(const String& name) { return ContentTexts::GetSelectedChainText(name); }

}  // namespace qx
