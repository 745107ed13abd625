// The content list for the page and the localized names of targets and parts.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "Config/qxContent.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kProductCode = L"altv";
constexpr const wchar_t* kFallbackLanguage = L"en";
constexpr const wchar_t* kShortName = L"CONTENT_TARGET_SHORTNAME";

// Member of the entry and the prefix of its text id.
constexpr std::pair<const wchar_t*, const wchar_t*> kEntryTexts[] = {
    {L"name", kShortName},
    {L"description", L"CONTENT_DESCRIPTION"},
    {L"extended_description", L"CONTENT_EXTENDED_DESCRIPTION"},
    {L"description_not_supported_system", L"CONTENT_DESCRIPTION_NOT_SUPPORTED_SYSTEM"},
    {L"part_complete_button_tooltip", L"CONTENT_READY_BUTTON_TOOLTIP"},
    {L"part_complete_button_tooltip_title", L"CONTENT_READY_BUTTON_TOOLTIP_TITLE"},
    {L"part_complete_install_next_button_tooltip", L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP"},
    {L"part_complete_install_next_button_force_tooltip", L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP"},
    {L"play_dialog_title", L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE"},
    {L"play_dialog_text", L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT"},
};

const wchar_t* Bool(bool value) { return value ? L"true" : L"false"; }

// The text of the most specific id; the empty text when there is none.
std::wstring Text(const wchar_t* prefix, const String& target, const String& name) {
  const String id = Content::FindTextKey(prefix, {target, kProductCode, name});
  if (id.empty()) return std::wstring();
  return utils::LocalizedResources::Instance().GetText(id, utils::GetCurrentLanguage(), kFallbackLanguage);
}

// A child appended under its own name, never split at full stops.
wptree& Append(wptree& parent, const String& key, const wptree& child = wptree()) {
  return parent.push_back({key, child})->second;
}

}  // namespace

String Content::FindTextKey(const wchar_t* prefix, const std::vector<String>& parts) {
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

const wchar_t* Content::GetChainTargetText(const String& chain) {
  const String target = utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainInfo(chain).target;
  const String id = FindTextKey(kShortName, {target, kProductCode, chain});
  if (id.empty()) return nullptr;
  return utils::LocalizedResources::Instance().GetText(id, utils::GetCurrentLanguage(), kFallbackLanguage);
}

const wchar_t* Content::GetPartText(const String& part) {
  const String chain = utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetSelectedChainName();
  const String id = FindTextKey(L"UPDATE_TARGET_PART", {part, kProductCode, chain});
  if (id.empty()) return nullptr;
  return utils::LocalizedResources::Instance().GetText(id, utils::GetCurrentLanguage(), kFallbackLanguage);
}

String Content::GetSelectedChainText(const String& name) {
  if (const wchar_t* text = GetPartText(name)) return text;
  const String chain = utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainForTarget(name);
  if (chain.empty()) return String();
  return String(GetChainTargetText(chain));
}

std::vector<Content::CONTENT_TYPE_INFO> Content::BuildContentTypes(const SUPPORTED_CHAINS& supported) const {
  const String selected = GetSelectedChainName();
  const bool completed = IsChainCompleted();
  std::vector<CONTENT_TYPE_INFO> entries;
  for (const String& name : supported.chainNames) {
    const auto it = supported.chains.find(name);
    const CHAIN_INFO chain = it == supported.chains.end() ? CHAIN_INFO() : it->second;
    entries.push_back({name, chain.target, chain.win64, true, name == selected && completed});
  }
  if (completed) return entries;
  // One entry for every state the chain passes through before its last.
  std::int32_t remaining = CountAppTypeParts() - 1;
  if (remaining < 1) return entries;
  const bool win64 = GetCurrentChainInfo(true).win64;
  for (const String& part : pvt_selectedPartNames) {
    const CHAIN_PART_INFO record = GetPart(part);
    if (!record.HasOwnAppType()) continue;
    --remaining;
    entries.push_back({SubchainKey(selected, part), record.GetAppType(), win64, false, IsCompletedUpTo(part)});
    if (remaining == 0) break;
  }
  return entries;
}

String Content::GetActiveContentType() const {
  if (IsChainCompleted()) return GetSelectedChainName();
  const String reached = GetReachedPart();
  return reached.empty() ? String() : SubchainKey(GetSelectedChainName(), reached);
}

String Content::GetSwitchToContentType() const { return IsChainCompleted() ? String() : GetSelectedChainName(); }

String Content::BuildContentList() const {
  wptree root;
  wptree& content = Append(root, L"content");
  Append(content, L"active_type", wptree(GetActiveContentType()));
  Append(content, L"switch_to_type", wptree(GetSwitchToContentType()));
  Append(content, L"is_wow64", wptree(Bool(pvt_is64BitSystem)));
  Append(content, L"force_completed", wptree(Bool(pvt_chainStarted)));

  const CHAIN_INFO chain = GetCurrentChainInfo(true);
  wptree& overlay = Append(content, L"logo_overlay");
  const auto overlayText = [&](const wchar_t* prefix) {
    return chain.logo ? Text(prefix, chain.target, chain.name) : std::wstring();
  };
  Append(overlay, L"key", wptree(chain.logo ? chain.target : String()));
  Append(overlay, L"text", wptree(overlayText(kShortName)));
  Append(overlay, L"tooltip_title", wptree(overlayText(L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE")));
  Append(overlay, L"tooltip_paragraph", wptree(overlayText(L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH")));

  wptree& types = Append(content, L"content_type");
  for (const CONTENT_TYPE_INFO& entry : BuildContentTypes(pvt_supported)) {
    wptree& item = Append(types, entry.key);
    Append(item, L"sys_check", wptree(Bool(entry.sys_check)));
    Append(item, L"selectable", wptree(Bool(entry.selectable)));
    Append(item, L"ready", wptree(Bool(entry.ready)));
    for (const auto& [member, prefix] : kEntryTexts) {
      Append(item, member, wptree(Text(prefix, entry.target, entry.key)));
    }
  }

  std::wostringstream json;
  boost::property_tree::write_json(json, root, false);
  String text(json.str());
  text.TrimRight(L"\n");
  return text;
}

}  // namespace qx
