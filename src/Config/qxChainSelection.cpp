/*
 * Narrows the game description to the requested chains, then picks the one to select. Narrow
 * builds a fresh SUPPORTED_CHAINS from the description; the caller stores it in its Content, and
 * Choose then queries that Content, so the two calls must come in this order. Neither method
 * changes the object, which holds references to the protocol and the recorded state, so both must
 * outlive it.
 */
#include "Config/qxChainSelection.h"

#include <algorithm>

#include "Base/qxLog.h"

namespace qx {
namespace {

// The supported chain whose target is the name; empty when none is.
String ChainFor(const Content& content, const String& target) {
  const String chain = content.GetChainForTarget(target);
  return content.HasChain(chain) ? chain : String();
}

}  // namespace

Content::SUPPORTED_CHAINS ChainSelection::Narrow(const Content::StringSet& requested) const {
  Content::SUPPORTED_CHAINS supported;
  Content::StringSet used;
  for (const auto& [name, chain] : pvt_protocol.chains) {
    if (requested.count(name)) pvt_AddSupported(name, supported, used);
  }
  // Up to here each supported chain came from a requested name, so a larger request means an
  // unknown name: {sd1, x} gives 2 > 1. The test must precede the default chain below: with {x}
  // alone, adding the default would make it 1 > 1 and hide the warning.
  if (requested.size() > supported.chains.size()) pvt_WarnUnknown(requested, supported);
  if (supported.chains.empty()) pvt_AddSupported(pvt_protocol.defaultChain, supported, used);

  // NotInPartSet points to used, which must be complete by now. Filtering a copy of declaredParts
  // keeps the declaration order.
  supported.keptParts = pvt_protocol.declaredParts;
  supported.keptParts.erase(
      std::remove_if(supported.keptParts.begin(), supported.keptParts.end(), Content::NotInPartSet(used)),
      supported.keptParts.end());
  // The chains map is sorted by name, so the document order has to come from chainOrder; Choose
  // relies on it when it falls back to the first name.
  for (const String& name : pvt_protocol.chainOrder) {
    if (supported.chains.count(name)) supported.chainNames.push_back(name);
  }
  return supported;
}

void ChainSelection::pvt_AddSupported(const String& chain, Content::SUPPORTED_CHAINS& supported,
                                      Content::StringSet& used) const {
  const auto it = pvt_protocol.chains.find(chain);
  // An undeclared name adds nothing, so a default chain missing from the description leaves the
  // result empty.
  if (it == pvt_protocol.chains.end()) return;
  for (const String& part : it->second.parts) used.insert(part);
  supported.chains[chain] = it->second;
  const auto parts = pvt_protocol.chainParts.find(chain);
  supported.chainParts[chain] = parts == pvt_protocol.chainParts.end() ? Content::PartMap() : parts->second;
}

void ChainSelection::pvt_WarnUnknown(const Content::StringSet& requested,
                                     const Content::SUPPORTED_CHAINS& supported) const {
  String unknown;
  for (const String& name : requested) {
    if (supported.chains.count(name)) continue;
    if (!unknown.empty()) unknown += L", ";
    unknown += name;
  }
  Log(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_chains unknown", unknown));
}

String ChainSelection::Choose(const Content& content, const String& requestedTarget) const {
  String chosen = ChainFor(content, requestedTarget);
  // This warning ignores pvt_quiet, which covers only the recorded values.
  if (chosen.empty() && !requestedTarget.empty()) {
    Log(LOG_WARNING, String::Format(L"Target value '%s' does not suit any supported chain, using %s",
                                    requestedTarget, utils::kAppTypeFileName));
  }
  // Then what app_type.xml recorded: the app type being switched to, then the one reached.
  if (chosen.empty()) chosen = pvt_ChainForRecorded(content, pvt_recorded.switchToAppType, L"switch_to_type");
  if (chosen.empty()) chosen = pvt_ChainForRecorded(content, pvt_recorded.activeAppType, L"active_type");
  if (!chosen.empty()) return chosen;
  const Content::StringList names = content.GetSupportedChainNames();
  if (names.empty()) {
    Log(LOG_ERROR, L"Cannot use first available chain as selected - supported chains empty: missing default chains?");
    return String();
  }
  return names.front();
}

String ChainSelection::pvt_ChainForRecorded(const Content& content, const String& appType, const wchar_t* tag) const {
  const String chosen = ChainFor(content, appType);
  // An empty appType means that nothing was recorded, which is no reason to warn.
  if (chosen.empty() && !appType.empty() && !pvt_quiet) {
    Log(LOG_WARNING, String::Format(L"Target value '%s' in tag %s of %s does not suit any supported chain", appType,
                                    tag, utils::kAppTypeFileName));
  }
  return chosen;
}

}  // namespace qx
