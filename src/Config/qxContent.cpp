// The game-content object's own state: the description it loads, the chains it
// supports and selects, the progress through the selected chain, and the app-type
// state it reads from and writes to app_type.xml.
#include "Config/qxContent.h"

#include <boost/property_tree/ptree.hpp>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Config/qxAppTypeFile.h"
#include "Config/qxAppTypeProgress.h"
#include "Config/qxChainSelection.h"
#include "Config/qxChainsXmlReader.h"
#include "Config/qxContentTexts.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxXmlTree.h"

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

// The guard holds a plain pointer, so the content must outlive it. The snapshot is taken here,
// hence changes meant to be undone must come after the construction.
Content::ProcessingStateGuard::ProcessingStateGuard(Content& content)
    : pvt_state(content.SaveProcessingState()), pvt_content(&content) {}

Content::ProcessingStateGuard::~ProcessingStateGuard() { pvt_content->RestoreProcessingState(pvt_state); }

// The safe form of the read swallows exceptions, so a missing or damaged file does not stop the
// construction.
Content::Content() : pvt_is64BitSystem(IsWow64()) { ReadAppTypeFileSafe(); }

bool Content::IsWow64() {
  // The program is built for x86-64 only, so it always runs on a 64-bit system.
  return sizeof(void*) >= 8;
}

bool Content::HasChain(const String& name) const { return pvt_supported.chains.count(name) != 0; }

String Content::GetPartName(std::int32_t index) const {
  // Out-of-range indexes, such as the -1 of "no current part", give an empty name; GetPartAt then
  // yields a default record with no flags and no app type.
  if (index < 0 || index >= GetPartCount()) return String();
  return pvt_selectedPartNames[static_cast<std::size_t>(index)];
}

// Gives the first position of a part that the chain lists more than once, and -1 for a part
// outside the selected chain.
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
  // Completion is kept by name, so a part listed twice in the chain shares one mark. A part
  // without a mark counts as not completed.
  const auto it = pvt_completion.find(part);
  return it != pvt_completion.end() && it->second;
}

Content::CHAIN_INFO Content::GetChainInfo(const String& chain) const {
  const auto it = pvt_supported.chains.find(chain);
  return it == pvt_supported.chains.end() ? CHAIN_INFO() : it->second;
}

Content::CHAIN_INFO Content::GetCurrentChainInfo(bool selectedOnly) const {
  // A preferred chain takes precedence over the selected one unless the caller asks for the
  // selection only.
  return GetChainInfo(!selectedOnly && !pvt_preferredChain.empty() ? pvt_preferredChain : pvt_selectedChain);
}

std::vector<Content::CHAIN_INFO> Content::GetSupportedChains() const {
  std::vector<CHAIN_INFO> chains;
  for (const auto& [name, chain] : pvt_supported.chains) chains.push_back(chain);
  return chains;
}

String Content::GetChainForTarget(const String& target) const {
  // Walks the map in name order, not in chains.xml order: if hd1 and sd1 had the same target, hd1
  // would be returned.
  for (const auto& [name, chain] : pvt_supported.chains) {
    if (chain.target == target) return name;
  }
  return String();
}

bool Content::SetCurrentIndex(std::int32_t index) {
  if (index < 0 || index >= GetPartCount()) {
    // A bad index clears the position, whereas SetCurrentPart leaves it as it was for an unknown
    // part.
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

// The position goes to the first part, not to -1. With no parts selected, GetCurrentPart still
// gives an empty name for index 0.
void Content::ResetProcessing() {
  pvt_chainStarted = false;
  pvt_currentIndex = 0;
  pvt_completion.clear();
}

// Copies the chain's parts out of pvt_supported and starts its progress afresh, even when the
// chain was selected already. Callers that want to keep the progress must compare the names first,
// as RestoreProcessingState and SetPreferredChain do.
void Content::SelectChain(const String& chain) {
  const auto it = pvt_supported.chains.find(chain);
  if (it == pvt_supported.chains.end()) {
    // Only a snapshot taken before the supported chains were rebuilt gets here.
    // Keeping the old chain would apply the snapshot's progress to other parts,
    // so nothing is selected.
    Log(LOG_WARNING, String::Format(L"Chain %s is not supported - no chain selected", chain));
    pvt_selectedParts.clear();
    pvt_selectedPartNames.clear();
    // The unsupported name is kept, but lookups by it find no record, so GetSelectedChainName
    // returns an empty string.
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
  // Must follow the assignments above, because it searches the newly selected parts.
  FindStatsAndSystemParts();
  ResetProcessing();
}

void Content::FindStatsAndSystemParts() {
  pvt_systemPart.clear();
  pvt_statsPart.clear();
  for (std::int32_t i = 0; i < GetPartCount(); ++i) {
    const CHAIN_PART_INFO part = GetPartAt(i);
    // One part fills at most one role, and system comes first. With A marked system and stats and
    // B marked stats, A becomes the system part and B the stats part; with A alone the stats part
    // stays empty and the error is logged.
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

// Returns true when the chain is supported and differs from the selected one. With checkOnly
// nothing but the log is touched; with keepAsPreferred the name is only noted and the progress
// stays; otherwise the chain is selected, which resets the progress.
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
  // An empty name means that no chain was asked for, so it is refused without a warning.
  if (!chain.empty()) {
    Log(LOG_WARNING,
        String::Format(L"Input preferred chain name %s was not found in available chains - ignoring", chain));
  }
  return false;
}

// The snapshot holds copies, so later progress does not alter it. It names the selected chain but
// not its parts, which SelectChain looks up again on restoring.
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
  // Has to come first: SelectChain clears the preferred chain, the position and the completion
  // marks, which the lines below then put back.
  if (pvt_selectedChain != state->selectedChain) SelectChain(state->selectedChain);
  pvt_preferredChain = state->preferredChain;
  pvt_currentIndex = state->currentIndex;
  pvt_completion = state->completion;
  pvt_chainStarted = state->chainStarted;
}

// Converts only the two exact sets: {client} becomes {f0}, and {client, hdcontent} becomes {sd1,
// hd1}. A set such as {client, sd1} stays as it is.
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

void Content::LoadChainsConfig(const String& path) {
  if (!path.empty()) {
    Log(LOG_INFO, String::Format(L"Using custom chains configuration path: %s", path));
    // ParseChainsXml stores its result as its last step, so a custom file that fails on the way
    // leaves nothing behind for the built-in copy to clash with.
    if (utils::TryReadCustomFile(path, [&] { ParseChainsXml(path); })) return;
  }
  ParseChainsXml(String());
}

void Content::LoadChainsResource(const String& name, boost::property_tree::wptree& tree) {
  utils::ReadXmlResource(name, tree);
}

void Content::ParseChainsXml(const String& path) {
  boost::property_tree::wptree tree;
  if (path.empty()) {
    LoadChainsResource(String::Format(L"%s/data/common/chains.xml", ContentTexts::kProductCode), tree);
  } else {
    utils::ReadXmlFile(path, tree);
  }
  // Stored only when the whole document was read, so a bad document never leaves
  // a half-read description behind.
  pvt_protocol = ChainsXmlReader(tree).Read();
}

// Needs the description from LoadChainsConfig, and the recorded app types if they are to influence
// the choice.
void Content::SelectInitialChain(const StringSet& requestedChains, const String& requestedTarget) {
  // Must be worked out before Narrow's result replaces pvt_supported, as it asks whether this
  // object had any chains until now.
  const bool quiet = requestedChains.empty() && pvt_supported.chains.empty();
  const ChainSelection selection(pvt_protocol, pvt_appTypeState, quiet);
  // Stored before Choose runs, because Choose looks for chains in this very object.
  pvt_supported = selection.Narrow(requestedChains);
  const String chosen = selection.Choose(*this, requestedTarget);
  if (!chosen.empty()) SelectChain(chosen);
  if (!quiet) Log(LOG_INFO, String::Format(L"Restored selected chain: %s", pvt_selectedChain));
}

void Content::ReadAppTypeFileSafe() {
  try {
    ReadAppTypeFile();
  } catch (...) {
    Log(LOG_WARNING, String::Format(L"Error during reading of \"%s\".", utils::kAppTypeFileName));
  }
}

void Content::ReadAppTypeFile() { AppTypeFile::Read(pvt_appTypeState); }

bool Content::RestoreFromAppType() { return RestoreFromAppType(*utils::LauncherInfoSingle::GetLocked()); }

bool Content::RestoreFromAppType(const utils::LauncherInfo& preferences) {
  const String part = GetPartForAppType(pvt_appTypeState.activeAppType, preferences);
  ResetProcessing();
  // No part, or one whose app type is empty or the initial one, means that there is no progress to
  // restore; the content then stays in the reset state.
  if (!GetPart(part).HasOwnAppType(preferences.GetInstallModeEnabled(),
                                   preferences.GetChainsConfig().GetInitialAppType())) {
    return false;
  }
  const std::int32_t index = GetPartIndex(part);
  SetCurrentIndex(index);
  // The chain is worked through in order, so reaching a part implies the earlier ones. With parts
  // a, b, c and b found, the index is 1, a and b are completed and c is open.
  for (std::int32_t i = 0; i <= index; ++i) SetPartCompleted(GetPartName(i), true);
  pvt_chainStarted = true;
  return true;
}

void Content::WriteAppTypeFile() { WriteAppTypeFile(*utils::LauncherInfoSingle::GetLocked()); }

void Content::WriteAppTypeFile(const utils::LauncherInfo& preferences) {
  // Also guarantees that the index GetPartCount() - 1 used below is not negative.
  if (pvt_selectedPartNames.empty()) {
    Log(LOG_WARNING, L"Trying to save apptype in uninitialized state.");
    return;
  }
  const String saved = GetAppTypeToSave(preferences);
  const String appType = saved.empty() ? GetInitialAppType() : saved;
  AppTypeFile::Write(appType, GetTargetOfChain(preferences));
  // The state in memory changes only after the write has returned, so a write that throws leaves
  // the former values in place.
  pvt_appTypeState.switchToAppType = GetPartAt(GetPartCount() - 1).GetAppType(preferences.GetInstallModeEnabled());
  pvt_appTypeState.activeAppType = appType;
}

void Content::SaveAppType() { SaveAppType(*utils::LauncherInfoSingle::GetLocked()); }

void Content::SaveAppType(const utils::LauncherInfo& preferences) {
  try {
    WriteAppTypeFile(preferences);
  } catch (...) {
    const String path = AppTypeFile::Path();
    Log(LOG_ERROR, String::Format(L"Save IPC config file: path=\"%s\"", path));
    throw UsrException(L"Save IPC config file", path, 0, nullptr);
  }
}

void Content::UpdateAppTypeFile() { UpdateAppTypeFile(*utils::LauncherInfoSingle::GetLocked()); }

// Checks the recorded app type against the part positions that still hold, and rewrites the file
// if it claims too much or names another target. With parts a, b, c of app types A, B, C, active
// type C and verified position 1, a and b are marked completed, the supported type is B, and the
// mismatch with C leads to the save.
void Content::UpdateAppTypeFile(const utils::LauncherInfo& preferences) {
  const String target = GetTargetOfChain(preferences);
  const String& active = pvt_appTypeState.activeAppType;
  // The initial app type is the lowest state, so only a changed target could call for a rewrite.
  if (active == GetInitialAppType() && pvt_appTypeState.switchToAppType == target) return;
  const AppTypeProgress progress(*this, preferences);
  const std::int32_t verified = progress.GetVerifiedPosition(progress.GetActivePosition());

  // Puts the real progress back on each way out, including an exception from SaveAppType. The
  // snapshot does not cover pvt_appTypeState, so the app type just saved remains in effect.
  const ProcessingStateGuard guard(*this);
  // The trial state holds exactly the verified parts as completed: marks left by
  // an earlier restore would otherwise carry the old app type into the file.
  pvt_completion.clear();
  for (std::int32_t i = 0; i <= verified; ++i) SetPartCompleted(GetPartName(i), true);
  String supported = verified >= 0 ? GetPartAt(verified).GetAppType(preferences.GetInstallModeEnabled()) : String();
  // Covers both a negative position, where no part is verified, and a verified part that has no
  // app type.
  if (supported.empty()) supported = GetInitialAppType();
  if (active == supported && pvt_appTypeState.switchToAppType == target) return;
  SaveAppType(preferences);
}

namespace utils {

// Maps one name at a time, so "client" becomes "sd1" here, while ConvertLegacyChainSet turns a set
// holding only "client" into "f0".
void MapContentToChain(String& name) {
  if (name == L"content" || name == L"client") {
    name = L"sd1";
  } else if (name == L"hdcontent") {
    name = L"hd1";
  }
}

}  // namespace utils
}  // namespace qx
