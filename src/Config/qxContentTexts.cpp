/*
 * Finds captions for chains, parts and targets in two steps: FindTextKey picks an id that the
 * localized resources contain, then pvt_TextOf fetches its text. Both steps have to use the same
 * language and fallback, or an id found by the first might not resolve in the second. The shorter
 * overloads only supply the process's content or the current language and forward to the longest
 * form, where the id is built. The class keeps no state of its own.
 */
#include "Config/qxContentTexts.h"

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"

namespace qx {
namespace {

constexpr const wchar_t* kFallbackLanguage = L"en";

}  // namespace

String ContentTexts::FindTextKey(const wchar_t* prefix, const std::vector<String>& parts) {
  return FindTextKey(prefix, parts, utils::GetCurrentLanguage());
}

String ContentTexts::FindTextKey(const wchar_t* prefix, const std::vector<String>& parts, const String& lang) {
  std::vector<String> suffixes;
  // Taken by value because MakeUpper edits it in place. Each suffix extends the one before: {eu,
  // altv, x} gives EU, EU_ALTV and EU_ALTV_X.
  for (String part : parts) {
    part.MakeUpper();
    suffixes.push_back(suffixes.empty() ? part : suffixes.back() + L"_" + part);
  }
  const utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
  // Walks backwards so that the longest suffix is tried first; an empty parts list falls through
  // to the empty result.
  for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) {
    const String id = String::Format(L"%s_%s", prefix, *it);
    if (texts.ContainsText(id, lang, kFallbackLanguage)) return id;
  }
  return String();
}

String ContentTexts::Lookup(const wchar_t* prefix, const String& target, const String& name) {
  // Read once, so that the id search and the text fetch agree even if the setting changes in
  // between.
  const String lang = utils::GetCurrentLanguage();
  const String id = FindTextKey(prefix, {target, kProductCode, name}, lang);
  if (id.empty()) return String();
  return pvt_TextOf(id, lang);
}

const wchar_t* ContentTexts::GetChainTargetText(const String& chain) {
  return GetChainTargetText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), chain);
}

const wchar_t* ContentTexts::GetChainTargetText(const Content& content, const String& chain) {
  return GetChainTargetText(content, chain, utils::GetCurrentLanguage());
}

const wchar_t* ContentTexts::GetChainTargetText(const Content& content, const String& chain, const String& lang) {
  // The target comes first in the id, so chains that share a target can share one caption, and a
  // chain gets its own only through the longest id.
  const String id = FindTextKey(kShortName, {content.GetChainInfo(chain).target, kProductCode, chain}, lang);
  return id.empty() ? nullptr : pvt_TextOf(id, lang);
}

const wchar_t* ContentTexts::GetPartText(const String& part) {
  return GetPartText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), part);
}

const wchar_t* ContentTexts::GetPartText(const Content& content, const String& part) {
  return GetPartText(content, part, utils::GetCurrentLanguage());
}

const wchar_t* ContentTexts::GetPartText(const Content& content, const String& part, const String& lang) {
  // The selected chain is the last part of the id, so the same part can have a different caption
  // under another chain.
  const String id = FindTextKey(L"UPDATE_TARGET_PART", {part, kProductCode, content.GetSelectedChainName()}, lang);
  return id.empty() ? nullptr : pvt_TextOf(id, lang);
}

String ContentTexts::GetSelectedChainText(const String& name) {
  return GetSelectedChainText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), name);
}

String ContentTexts::GetSelectedChainText(const Content& content, const String& name) {
  return GetSelectedChainText(content, name, utils::GetCurrentLanguage());
}

String ContentTexts::GetSelectedChainText(const Content& content, const String& name, const String& lang) {
  // A part caption wins; only a name without one is treated as a target and resolved to a chain.
  if (const wchar_t* text = GetPartText(content, name, lang)) return text;
  const String chain = content.GetChainForTarget(name);
  if (chain.empty()) return String();
  return String(GetChainTargetText(content, chain, lang));
}

const wchar_t* ContentTexts::pvt_TextOf(const String& id, const String& lang) {
  return utils::LocalizedResources::Instance().GetText(id, lang, kFallbackLanguage);
}

}  // namespace qx
