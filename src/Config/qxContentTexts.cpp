#include "Config/qxContentTexts.h"

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"

namespace qx {
namespace {

constexpr const wchar_t* kFallbackLanguage = L"en";

}  // namespace

String ContentTexts::FindTextKey(const wchar_t* prefix, const std::vector<String>& parts) {
  std::vector<String> suffixes;
  for (String part : parts) {
    part.MakeUpper();
    suffixes.push_back(suffixes.empty() ? part : suffixes.back() + L"_" + part);
  }
  const utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
  const String lang = utils::GetCurrentLanguage();
  for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) {
    const String id = String::Format(L"%s_%s", prefix, *it);
    if (texts.ContainsText(id, lang, kFallbackLanguage)) return id;
  }
  return String();
}

String ContentTexts::Lookup(const wchar_t* prefix, const String& target, const String& name) {
  const String id = FindTextKey(prefix, {target, kProductCode, name});
  if (id.empty()) return String();
  return pvt_TextOf(id);
}

const wchar_t* ContentTexts::GetChainTargetText(const String& chain) {
  return GetChainTargetText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), chain);
}

const wchar_t* ContentTexts::GetChainTargetText(const Content& content, const String& chain) {
  const String id = FindTextKey(kShortName, {content.GetChainInfo(chain).target, kProductCode, chain});
  return id.empty() ? nullptr : pvt_TextOf(id);
}

const wchar_t* ContentTexts::GetPartText(const String& part) {
  return GetPartText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), part);
}

const wchar_t* ContentTexts::GetPartText(const Content& content, const String& part) {
  const String id = FindTextKey(L"UPDATE_TARGET_PART", {part, kProductCode, content.GetSelectedChainName()});
  return id.empty() ? nullptr : pvt_TextOf(id);
}

String ContentTexts::GetSelectedChainText(const String& name) {
  return GetSelectedChainText(utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(), name);
}

String ContentTexts::GetSelectedChainText(const Content& content, const String& name) {
  if (const wchar_t* text = GetPartText(content, name)) return text;
  const String chain = content.GetChainForTarget(name);
  if (chain.empty()) return String();
  return String(GetChainTargetText(content, chain));
}

const wchar_t* ContentTexts::pvt_TextOf(const String& id) {
  return utils::LocalizedResources::Instance().GetText(id, utils::GetCurrentLanguage(), kFallbackLanguage);
}

}  // namespace qx
