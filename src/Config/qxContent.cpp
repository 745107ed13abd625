#include "Config/qxContent.h"

#include "Base/qxLog.h"

namespace qx {

void Content::DECL_INFO::ApplyTo(CHAIN_PART_INFO& part) const {
  part.name = name;
  part.stats = stats;
  part.integrity = integrity;
  part.has_lang = has_lang;
  part.system = system;
}

void Content::TARGET_INFO::ApplyTo(CHAIN_INFO& chain) const {
  chain.target = name;
  chain.win64 = win64;
  chain.logo = logo;
}

void Content::TARGET_INFO::AssignTo(TARGET_INFO& other) const { other = *this; }

void Content::TARGET_INFO::AssignAppTypeTo(CHAIN_PART_INFO& part) const { part.app_type = name; }

void Content::TARGET_INFO::AssignInstallModeAppTypeTo(CHAIN_PART_INFO& part) const {
  part.install_mode_app_type = name;
}

Content::ProcessingStateGuard::ProcessingStateGuard(Content& content)
    : pvt_state(content.SaveProcessingState()), pvt_content(&content) {}

Content::ProcessingStateGuard::~ProcessingStateGuard() { pvt_content->RestoreProcessingState(pvt_state); }

Content::Content() : pvt_is64BitSystem(IsWow64()) { ReadAppTypeFileSafe(); }

bool Content::IsWow64() {
  // The program is built for x86-64 only, so it always runs on a 64-bit system.
  return sizeof(void*) >= 8;
}

bool Content::HasChain(const String& name) const { return pvt_supported.chains.count(name) != 0; }

String Content::GetPartName(std::int32_t index) const {
  if (index < 0 || index >= GetPartCount()) return String();
  return pvt_selectedPartNames[static_cast<std::size_t>(index)];
}

std::int32_t Content::GetPartIndex(const String& part) const {
  for (std::size_t i = 0; i < pvt_selectedPartNames.size(); ++i) {
    if (pvt_selectedPartNames[i] == part) return static_cast<std::int32_t>(i);
  }
  return -1;
}

Content::CHAIN_PART_INFO Content::GetPart(const String& part) const {
  const auto it = pvt_selectedParts.find(part);
  return it == pvt_selectedParts.end() ? CHAIN_PART_INFO() : it->second;
}

bool Content::IsPartCompleted(const String& part) const {
  const auto it = pvt_completion.find(part);
  return it != pvt_completion.end() && it->second;
}

Content::CHAIN_INFO Content::GetChainInfo(const String& chain) const {
  const auto it = pvt_supported.chains.find(chain);
  return it == pvt_supported.chains.end() ? CHAIN_INFO() : it->second;
}

Content::CHAIN_INFO Content::GetCurrentChainInfo(bool selectedOnly) const {
  return GetChainInfo(!selectedOnly && !pvt_preferredChain.empty() ? pvt_preferredChain : pvt_selectedChain);
}

std::vector<Content::CHAIN_INFO> Content::GetSupportedChains() const {
  std::vector<CHAIN_INFO> chains;
  for (const auto& [name, chain] : pvt_supported.chains) chains.push_back(chain);
  return chains;
}

String Content::GetChainForTarget(const String& target) const {
  for (const auto& [name, chain] : pvt_supported.chains) {
    if (chain.target == target) return name;
  }
  return String();
}

bool Content::SetCurrentIndex(std::int32_t index) {
  if (index < 0 || index >= GetPartCount()) {
    pvt_currentIndex = -1;
    return false;
  }
  pvt_currentIndex = index;
  return true;
}

bool Content::SetCurrentPart(const String& part) {
  const std::int32_t index = GetPartIndex(part);
  if (index < 0) return false;
  return SetCurrentIndex(index);
}

void Content::SetPartCompleted(const String& part, bool completed) { pvt_completion[part] = completed; }

void Content::ResetProcessing() {
  pvt_chainStarted = false;
  pvt_currentIndex = 0;
  pvt_completion.clear();
}

void Content::SelectChain(const String& chain) {
  const auto it = pvt_supported.chains.find(chain);
  if (it == pvt_supported.chains.end()) {
    // Only a snapshot taken before the supported chains were rebuilt gets here.
    // Keeping the old chain would apply the snapshot's progress to other parts,
    // so nothing is selected.
    Log(LOG_WARNING, String::Format(L"Chain %s is not supported - no chain selected", chain));
    pvt_selectedParts.clear();
    pvt_selectedPartNames.clear();
    pvt_selectedChain = chain;
    pvt_preferredChain.clear();
    pvt_statsPart.clear();
    pvt_systemPart.clear();
    ResetProcessing();
    return;
  }
  const auto parts = pvt_supported.chainParts.find(chain);
  pvt_selectedParts = parts == pvt_supported.chainParts.end() ? PartMap() : parts->second;
  pvt_selectedPartNames = it->second.parts;
  pvt_selectedChain = it->second.name;
  pvt_preferredChain.clear();
  FindStatsAndSystemParts();
  ResetProcessing();
}

void Content::FindStatsAndSystemParts() {
  pvt_systemPart.clear();
  pvt_statsPart.clear();
  for (std::int32_t i = 0; i < GetPartCount(); ++i) {
    const CHAIN_PART_INFO part = GetPartAt(i);
    if (part.system && pvt_systemPart.empty()) {
      pvt_systemPart = part.name;
    } else if (part.stats && pvt_statsPart.empty()) {
      pvt_statsPart = part.name;
    }
    if (!pvt_systemPart.empty() && !pvt_statsPart.empty()) break;
  }
  if (pvt_systemPart.empty() || pvt_statsPart.empty()) {
    Log(LOG_ERROR, String::Format(L"Not all unique parts found - stats='%s'; system='%s'", pvt_statsPart,
                                  pvt_systemPart));
  }
}

bool Content::SetPreferredChain(const String& chain, bool checkOnly, bool keepAsPreferred) {
  if (checkOnly) {
    Log(LOG_INFO, String::Format(L"Check possibility to set preferred chain: %s...", chain));
  } else if (keepAsPreferred || chain != pvt_preferredChain) {
    Log(LOG_INFO, String::Format(L"Setting preferred chain: %s...", chain));
  }
  if (chain == pvt_selectedChain) return false;
  if (HasChain(chain)) {
    if (checkOnly) return true;
    if (keepAsPreferred) {
      pvt_preferredChain = chain;
    } else {
      SelectChain(chain);
    }
    return true;
  }
  if (!chain.empty()) {
    Log(LOG_WARNING,
        String::Format(L"Input preferred chain name %s was not found in available chains - ignoring", chain));
  }
  return false;
}

Content::ProcessingStatePtr Content::SaveProcessingState() const {
  auto state = std::make_shared<ProcessingState>();
  state->currentIndex = pvt_currentIndex;
  state->completion = pvt_completion;
  state->chainStarted = pvt_chainStarted;
  state->selectedChain = pvt_selectedChain;
  state->preferredChain = pvt_preferredChain;
  return state;
}

void Content::RestoreProcessingState(const ProcessingStatePtr& state) {
  if (!state) return;
  if (pvt_selectedChain != state->selectedChain) SelectChain(state->selectedChain);
  pvt_preferredChain = state->preferredChain;
  pvt_currentIndex = state->currentIndex;
  pvt_completion = state->completion;
  pvt_chainStarted = state->chainStarted;
}

void Content::ConvertLegacyChainSet(StringSet& chains) {
  if (chains.size() == 1 && chains.count(L"client")) {
    chains = {L"f0"};
  } else if (chains.size() == 2 && chains.count(L"client") && chains.count(L"hdcontent")) {
    chains = {L"sd1", L"hd1"};
  }
}

String Content::SubchainKey(const String& chain, const String& part) {
  return String::Format(L"subchain_%s_%s", chain, part);
}

namespace utils {

void MapContentToChain(String& name) {
  if (name == L"content" || name == L"client") {
    name = L"sd1";
  } else if (name == L"hdcontent") {
    name = L"hd1";
  }
}

}  // namespace utils
}  // namespace qx
