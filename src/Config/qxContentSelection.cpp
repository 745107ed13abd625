// Choosing the supported chains and the selected chain.
#include <algorithm>

#include "Base/qxLog.h"
#include "Config/qxContent.h"

namespace qx {
namespace {

constexpr const wchar_t* kAppTypeFile = utils::kAppTypeFileName;

}  // namespace

// Copies one declared chain into pvt_supported and adds its parts to usedParts, which
// SelectInitialChain later uses to trim keptParts. An undeclared name changes nothing and gives no
// error here; the caller notices it by comparing counts.
void Content::pvt_AddSupportedChain(const String& chain, StringSet& usedParts) {
  const auto it = pvt_protocol.chains.find(chain);
  if (it == pvt_protocol.chains.end()) return;
  for (const String& part : it->second.parts) usedParts.insert(part);
  pvt_supported.chains[chain] = it->second;
  const auto parts = pvt_protocol.chainParts.find(chain);
  // A chain without a chainParts entry gets an empty map, so each supported chain has a key in
  // both maps.
  pvt_supported.chainParts[chain] = parts == pvt_protocol.chainParts.end() ? PartMap() : parts->second;
}

void Content::SelectInitialChain(const StringSet& requestedChains, const String& requestedTarget) {
  // Has to be read before the next line empties pvt_supported. It silences the warnings about
  // recorded app types and the final message, but not the warning about requestedTarget.
  const bool quiet = requestedChains.empty() && pvt_supported.chains.empty();
  pvt_supported = SUPPORTED_CHAINS();
  StringSet usedParts;

  for (const auto& [name, chain] : pvt_protocol.chains) {
    if (requestedChains.count(name)) pvt_AddSupportedChain(name, usedParts);
  }
  // Only names both requested and declared were added, so a smaller count means unknown names: {a,
  // b, x} with a and b declared gives 3 > 2 and reports x. Testing after the default chain is
  // added would miss a lone x, as 1 > 1 is false.
  if (requestedChains.size() > pvt_supported.chains.size()) {
    String unknown;
    for (const String& name : requestedChains) {
      if (pvt_supported.chains.count(name)) continue;
      if (!unknown.empty()) unknown += L", ";
      unknown += name;
    }
    Log(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_chains unknown", unknown));
  }
  if (pvt_supported.chains.empty()) pvt_AddSupportedChain(pvt_protocol.defaultChain, usedParts);

  pvt_supported.keptParts = pvt_protocol.declaredParts;
  pvt_supported.keptParts.erase(std::remove_if(pvt_supported.keptParts.begin(), pvt_supported.keptParts.end(),
                                               NotInPartSet(usedParts)),
                                pvt_supported.keptParts.end());
  // Follows chainOrder, so front() below is the first supported chain in that order.
  for (const String& name : pvt_protocol.chainOrder) {
    if (pvt_supported.chains.count(name)) pvt_supported.chainNames.push_back(name);
  }

  // The first rule that names a supported chain wins.
  const auto chainFor = [this](const String& target) {
    const String chain = GetChainForTarget(target);
    return HasChain(chain) ? chain : String();
  };
  String chosen = chainFor(requestedTarget);
  if (chosen.empty() && !requestedTarget.empty()) {
    Log(LOG_WARNING, String::Format(L"Target value '%s' does not suit any supported chain, using %s",
                                    requestedTarget, kAppTypeFile));
  }
  // Then what app_type.xml recorded: the app type being switched to, then the one reached.
  const auto chainForRecorded = [&](const String& appType, const wchar_t* tag) {
    // An earlier hit turns the later calls into no-ops, so the order of the two calls below is
    // their priority.
    if (!chosen.empty()) return;
    chosen = chainFor(appType);
    if (chosen.empty() && !appType.empty() && !quiet) {
      Log(LOG_WARNING, String::Format(L"Target value '%s' in tag %s of %s does not suit any supported chain",
                                      appType, tag, kAppTypeFile));
    }
  };
  chainForRecorded(pvt_appTypeState.switchToAppType, L"switch_to_type");
  chainForRecorded(pvt_appTypeState.activeAppType, L"active_type");
  if (chosen.empty()) {
    if (pvt_supported.chainNames.empty()) {
      Log(LOG_ERROR,
          L"Cannot use first available chain as selected - supported chains empty: missing default chains?");
    } else {
      chosen = pvt_supported.chainNames.front();
    }
  }
  // When no chain could be chosen, SelectChain is skipped and the selection is not touched here.
  if (!chosen.empty()) SelectChain(chosen);
  if (!quiet) Log(LOG_INFO, String::Format(L"Restored selected chain: %s", pvt_selectedChain));
}

}  // namespace qx
