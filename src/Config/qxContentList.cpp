/*
 * Turns the state of the selected chain and the supported chains into the JSON text that the page
 * reads. Build creates one property tree, adds the active and switch keys, then the logo overlay,
 * then the entries, and serialises it at the end. The entries come from BuildContentTypes, which
 * lists whole chains first and, while the selected chain is incomplete, its intermediate states
 * after them. Active and switch keys are formed in the same way as the entry keys, so they can be
 * matched against the list. The class keeps only a reference to the Content it was given, which
 * must outlive it.
 */
#include "Config/qxContentList.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "Config/qxContentTexts.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kShortName = ContentTexts::kShortName;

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

// Property tree values are text, and write_json puts them in quotes, so the page receives "true"
// or "false" as strings and not as JSON booleans.
const wchar_t* Bool(bool value) { return value ? L"true" : L"false"; }

// A child appended under its own name, never split at full stops.
wptree& Append(wptree& parent, const String& key, const wptree& child = wptree()) {
  // push_back adds a new child even if the key exists already. The returned reference stays valid
  // when further siblings are appended, which Build relies on while it fills content.
  return parent.push_back({key, child})->second;
}

}  // namespace

std::vector<Content::CONTENT_TYPE_INFO> ContentList::BuildContentTypes(
    const Content::SUPPORTED_CHAINS& supported) const {
  const String selected = pvt_content.GetSelectedChainName();
  const bool completed = pvt_content.IsChainCompleted();
  std::vector<Content::CONTENT_TYPE_INFO> entries;
  for (const String& name : supported.chainNames) {
    // The map is const, so operator[] is not available. A name listed in chainNames without a
    // record still yields an entry, built from a default CHAIN_INFO.
    const auto it = supported.chains.find(name);
    const Content::CHAIN_INFO chain = it == supported.chains.end() ? Content::CHAIN_INFO() : it->second;
    entries.push_back({name, chain.target, chain.win64, true, name == selected && completed});
  }
  if (!completed) pvt_AddSubchains(entries);
  return entries;
}

// With three app-type parts, remaining starts at 2: the first two such parts get an entry and the
// loop stops before the third, since the whole chain already has its own entry. With one part or
// none there is nothing to add.
void ContentList::pvt_AddSubchains(std::vector<Content::CONTENT_TYPE_INFO>& entries) const {
  // One entry for every state the chain passes through before its last.
  std::int32_t remaining = Content::CountAppTypeParts() - 1;
  if (remaining < 1) return;
  const String selected = pvt_content.GetSelectedChainName();
  const bool win64 = pvt_content.GetCurrentChainInfo(true).win64;
  for (const String& part : pvt_content.GetChainParts()) {
    const Content::CHAIN_PART_INFO record = pvt_content.GetPart(part);
    // Parts without an app type of their own are passed over before the countdown, so they use up
    // none of the remaining entries.
    if (!record.HasOwnAppType()) continue;
    --remaining;
    entries.push_back(
        {Content::SubchainKey(selected, part), record.GetAppType(), win64, false, Content::IsCompletedUpTo(part)});
    if (remaining == 0) break;
  }
}

// Three outcomes: the chain name once the chain is complete, the subchain key of the furthest part
// reached before that, and an empty text when no part has been reached.
String ContentList::GetActiveContentType() const {
  if (pvt_content.IsChainCompleted()) return pvt_content.GetSelectedChainName();
  const String reached = pvt_content.GetReachedPart();
  return reached.empty() ? String() : Content::SubchainKey(pvt_content.GetSelectedChainName(), reached);
}

// The counterpart of GetActiveContentType: on completion the chain name moves from this key to the
// active one, and this one becomes empty.
String ContentList::GetSwitchToContentType() const {
  return pvt_content.IsChainCompleted() ? String() : pvt_content.GetSelectedChainName();
}

String ContentList::Build() const {
  wptree root;
  wptree& content = Append(root, L"content");
  Append(content, L"active_type", wptree(GetActiveContentType()));
  Append(content, L"switch_to_type", wptree(GetSwitchToContentType()));
  Append(content, L"is_wow64", wptree(Bool(pvt_content.Is64BitSystem())));
  Append(content, L"force_completed", wptree(Bool(pvt_content.IsChainStarted())));
  pvt_AddLogoOverlay(content);
  pvt_AddEntries(content);

  std::wostringstream json;
  // The false argument asks for compact output. A newline left at the end of the stream is trimmed
  // below, so the text can be passed on as a single line.
  boost::property_tree::write_json(json, root, false);
  String text(json.str());
  text.TrimRight(L"\n");
  return text;
}

void ContentList::pvt_AddLogoOverlay(wptree& content) const {
  const Content::CHAIN_INFO chain = pvt_content.GetCurrentChainInfo(true);
  wptree& overlay = Append(content, L"logo_overlay");
  // All four overlay members are written even for a chain without a logo, then with empty texts,
  // so the shape of the JSON does not depend on the chain.
  const auto overlayText = [&](const wchar_t* prefix) {
    return chain.logo ? ContentTexts::Lookup(prefix, chain.target, chain.name) : String();
  };
  Append(overlay, L"key", wptree(chain.logo ? chain.target : String()));
  Append(overlay, L"text", wptree(overlayText(kShortName)));
  Append(overlay, L"tooltip_title", wptree(overlayText(L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE")));
  Append(overlay, L"tooltip_paragraph", wptree(overlayText(L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH")));
}

void ContentList::pvt_AddEntries(wptree& content) const {
  wptree& types = Append(content, L"content_type");
  for (const Content::CONTENT_TYPE_INFO& entry : BuildContentTypes(pvt_content.GetSupported())) {
    // The entry key itself becomes the member name, which is why it goes through Append: a full
    // stop in a key must not open a nested level.
    wptree& item = Append(types, entry.key);
    Append(item, L"sys_check", wptree(Bool(entry.sys_check)));
    Append(item, L"selectable", wptree(Bool(entry.selectable)));
    Append(item, L"ready", wptree(Bool(entry.ready)));
    for (const auto& [member, prefix] : kEntryTexts) {
      Append(item, member, wptree(ContentTexts::Lookup(prefix, entry.target, entry.key)));
    }
  }
}

}  // namespace qx
