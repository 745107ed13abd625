#include "Config/qxLauncherInfoReader.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxSplitText.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoWriter.h"
#include "Config/qxXmlDepth.h"
#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {
namespace {

// The separators of every list in the file.
const String kSeparators = L" \\/|.:,;";

constexpr const wchar_t* kInnerError = L"Inner error!";
constexpr const wchar_t* kAddressesKey = L"patch_info_urls";
constexpr std::int32_t kLongestPeriod = 86400;

}  // namespace

std::int32_t LauncherInfoReader::Read(const String& data) {
  try {
    pvt_Parse(data);
    pvt_ReadTransferSettings();
    pvt_ReadAutoUpdateSettings();
    pvt_ReadDelays();
    ReadXmlNodeValue<String>(pvt_document, L"/info/game_title", pvt_path, &pvt_info.pvt_gameTitle, {}, &pvt_refused);
    ReadXmlNodeValue<String>(pvt_document, L"/info/updater_public_key", pvt_path, &pvt_info.pvt_updaterPublicKey, {},
                             &pvt_refused);
    ReadXmlNodeValue<String>(pvt_document, L"/info/selected_target", pvt_path, &pvt_info.pvt_selectedTarget, {},
                             &pvt_refused);
    pvt_ReadChains();
    pvt_ReadVersions();
    pvt_ReadLanguageAndInstallMode();
    ReadXmlNodeValueOneOf<DISPLAY_RECOVERY>(pvt_document, L"/info/display_recovery", pvt_path,
                                            &pvt_info.pvt_displayRecovery,
                                            {DISPLAY_RECOVERY_HIDDEN, DISPLAY_RECOVERY_SHOWN}, &pvt_refused);
    ReadXmlNodeValueOneOf<DISPLAY_SCALING>(pvt_document, L"/info/display_scaling", pvt_path,
                                           &pvt_info.pvt_displayScaling, {DISPLAY_SCALING_OFF, DISPLAY_SCALING_ON},
                                           &pvt_refused);
    ReadXmlNodeList(pvt_document, L"/info/patch_info_urls/item", pvt_path, &pvt_info.pvt_patchInfoUrls,
                    kMostServiceAddresses, {}, &pvt_refused);
    pvt_ReadLangs();
    pvt_ReadOptions();
    pvt_ReadLaunchTypes();
    ReadXmlNodeValue<String>(pvt_document, L"/info/stats_service_url", pvt_path, &pvt_info.pvt_statsServiceUrl, {},
                             &pvt_refused);
    ReadXmlNodeValue<String>(pvt_document, L"/info/customer_support_service_url", pvt_path,
                             &pvt_info.pvt_customerSupportServiceUrl, {}, &pvt_refused);
    pvt_KeepRefused();
    return 1;
  } catch (...) {
    return 0;
  }
}

void LauncherInfoReader::pvt_Parse(const String& data) {
  const bool parsed = IsXmlDepthAcceptable(data) &&
                      pvt_document.load_buffer(data.data(), data.size() * sizeof(wchar_t), pugi::parse_default,
                                               pugi::encoding_wchar);
  if (!parsed) {
    Log(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", pvt_path));
    QX_THROW_USR(kInnerError);
  }
}

void LauncherInfoReader::pvt_ReadTransferSettings() {
  LauncherInfo& info = pvt_info;
  ReadXmlNodeValueOneOf<TRANSPORT_TYPE>(pvt_document, L"/info/launcher_transport", pvt_path,
                                        &info.pvt_launcherTransport,
                                        {TRANSPORT_TORRENT, TRANSPORT_COMBINED, TRANSPORT_HTTP}, &pvt_refused);
  ReadXmlNodeValueInRange<std::int32_t>(pvt_document, L"/info/max_concurrency", pvt_path, &info.pvt_maxConcurrency, 1,
                                        8, &pvt_refused);
  ReadXmlNodeValueOneOf<DISPLAY_SEEDING_MODE>(pvt_document, L"/info/display_seeding_mode", pvt_path,
                                              &info.pvt_displaySeedingMode,
                                              {DISPLAY_SEEDING_SHOWN, DISPLAY_SEEDING_HIDDEN}, &pvt_refused);
  ReadXmlNodeValueOneOf<SEEDING_STATE>(pvt_document, L"/info/seeding_mode", pvt_path, &info.pvt_seedingMode,
                                       {SEEDING_OFF, SEEDING_ON}, &pvt_refused);
  ReadXmlNodeValueInRange<std::int32_t>(pvt_document, L"/info/torrent_ports_begin", pvt_path,
                                        &info.pvt_torrentPortsBegin, 0, 65535, &pvt_refused);
  ReadXmlNodeValue<std::uint32_t>(
      pvt_document, L"/info/downloading_speed_limit", pvt_path, &info.pvt_downloadingSpeedLimit,
      [](const std::uint32_t& v) { return IsValidSpeedLimit(v); }, &pvt_refused);
  LogSpeedLimit(info.pvt_downloadingSpeedLimit);
  ReadXmlNodeValueInRange<WINDOW_SCALING>(pvt_document, L"/info/window_scaling", pvt_path, &info.pvt_windowScaling,
                                          WINDOW_SCALING_DEFAULT, WINDOW_SCALING_200, &pvt_refused);
  ReadXmlNodeValueInRange<std::int32_t>(pvt_document, L"/info/connections_limit", pvt_path, &info.pvt_connectionsLimit,
                                        2, 500, &pvt_refused);
}

void LauncherInfoReader::pvt_ReadAutoUpdateSettings() {
  LauncherInfo& info = pvt_info;
  ReadXmlNodeValueOneOf<AUTO_UPDATE_TYPE>(
      pvt_document, L"/info/auto_update", pvt_path, &info.pvt_autoUpdate,
      {AUTO_UPDATE_DEFAULT_DISABLED, AUTO_UPDATE_DISABLED, AUTO_UPDATE_INSTALL, AUTO_UPDATE_CHECK}, &pvt_refused);
  ReadXmlNodeValueOneOf<DISPLAY_AUTO_UPDATE>(pvt_document, L"/info/display_auto_update", pvt_path,
                                             &info.pvt_displayAutoUpdate,
                                             {DISPLAY_AUTO_UPDATE_SHOWN, DISPLAY_AUTO_UPDATE_HIDDEN}, &pvt_refused);
  pvt_ReadTimings();
}

void LauncherInfoReader::pvt_ReadTimings() {
  LauncherInfo& info = pvt_info;
  pvt_ReadTiming(L"auto_update_install_period", &info.pvt_autoUpdateInstallPeriod, 10);
  pvt_ReadTiming(L"auto_update_check_period", &info.pvt_autoUpdateCheckPeriod, 10);
  // Files from before the check period had one period for both.
  if (!info.pvt_readTimingKeys.count(L"auto_update_check_period")) {
    info.SetAutoUpdateCheckPeriod(info.pvt_autoUpdateInstallPeriod);
  }
  pvt_ReadTiming(L"auto_update_first_check_period", &info.pvt_autoUpdateFirstCheckPeriod, 10);
  LogAutoUpdateSettings(info.pvt_displayAutoUpdate, info.pvt_autoUpdate, info.pvt_autoUpdateCheckPeriod,
                        info.pvt_autoUpdateInstallPeriod);
  pvt_ReadTiming(L"auto_close_period", &info.pvt_autoClosePeriod, 0);
  pvt_ReadTiming(L"auto_close_period_bg", &info.pvt_autoClosePeriodBg, 0);
}

void LauncherInfoReader::pvt_ReadTiming(const wchar_t* key, std::int32_t* destination, std::int32_t lower) {
  if (ReadXmlNodeValueInRange<std::int32_t>(pvt_document, String::Format(L"/info/%s", key), pvt_path, destination,
                                            lower, kLongestPeriod, &pvt_refused)) {
    pvt_info.pvt_readTimingKeys.insert(key);
  }
}

void LauncherInfoReader::pvt_ReadDelays() {
  bool failed = false;
  const auto delays = SplitText<LauncherInfo::DelayList>(pvt_Text(L"/info/auto_update_delays"), kSeparators, &failed);
  if (failed) {
    Log(LOG_WARNING, String::Format(L"Node /info/auto_update_delays has not a correct type in %s", pvt_path));
  } else if (!delays.empty()) {
    pvt_info.pvt_autoUpdateDelays = delays;
    pvt_info.pvt_readTimingKeys.insert(L"auto_update_delays");
  }
}

void LauncherInfoReader::pvt_ReadChains() {
  const String text = pvt_TextEither(L"/info/supported_chains", L"/info/supported_clients");
  LauncherInfo::StringSet chains = SplitText<LauncherInfo::StringSet>(text, kSeparators);
  Content::ConvertLegacyChainSet(chains);
  const String& target = pvt_info.pvt_selectedTarget;
  if (chains.empty() && target.empty()) return;
  if (chains.empty()) {
    for (const String& name : pvt_info.pvt_content.GetSupportedChainNames()) chains.insert(name);
  }
  pvt_info.pvt_content.SelectInitialChain(chains, target);
}

void LauncherInfoReader::pvt_ReadVersions() {
  for (const String& part : pvt_info.pvt_content.GetAllParts()) {
    const String version = pvt_Text(String::Format(L"/info/%s_ver", part).c_str());
    if (!version.empty()) pvt_info.SetValue(part, version);
  }
}

void LauncherInfoReader::pvt_ReadLanguageAndInstallMode() {
  LauncherInfo& info = pvt_info;
  if (!ReadXmlNodeValue<String>(pvt_document, L"/info/lang", pvt_path, &info.pvt_lang, {}, &pvt_refused)) {
    ReadXmlNodeValue<String>(pvt_document, L"/info/content_lang", pvt_path, &info.pvt_lang, {}, &pvt_refused);
  }
  ReadXmlNodeValue<String>(pvt_document, L"/info/install_mode", pvt_path, &info.pvt_installMode, {}, &pvt_refused);
  if (!ReadXmlNodeValue<bool>(pvt_document, L"/info/install_mode_enabled", pvt_path, &info.pvt_installModeEnabled, {},
                              &pvt_refused) &&
      info.HasKnownValue()) {
    Log(LOG_INFO, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. "
                                 L"Suppose install_mode_enabled is true.",
                                 pvt_path));
    info.SetInstallModeEnabled(true);
  }
}

void LauncherInfoReader::pvt_ReadLangs() {
  const String text = pvt_TextEither(L"/info/supported_langs", L"/info/supported_content_langs");
  LauncherInfo::StringList langs = SplitText<LauncherInfo::StringList>(text, kSeparators);
  RemoveDuplicates(langs);
  if (!langs.empty()) pvt_info.pvt_supportedLangs = langs;
}

void LauncherInfoReader::pvt_ReadOptions() {
  const String text = pvt_Text(L"/info/options");
  if (text.empty()) return;
  std::uint32_t flags = OPTION_DEFAULT;
  LauncherInfo::StringSet targets;
  for (String word : SplitText<LauncherInfo::StringList>(text, kSeparators)) {
    if (IsIntegrityOption(word) || IsIntegrityStartedOption(word)) {
      String error;
      if (ValidateIntegrityOption(word, error, false) || ValidateIntegrityStartedOption(word, error, false)) {
        MapIntegrityOptionAlias(word);
        targets.insert(word);
      } else {
        Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is invalid integrity option: %s ", word,
                                        pvt_path, error));
      }
      continue;
    }
    const std::uint32_t flag = PatchModeFromText(word, 0xFFFFFFFFu);
    if (flag == 0xFFFFFFFFu) {
      Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is unknown", word, pvt_path));
    } else {
      flags |= flag;
    }
  }
  pvt_info.pvt_options.GetFlags().Assign(flags);
  pvt_info.pvt_options.SetTargets(targets);
}

void LauncherInfoReader::pvt_ReadLaunchTypes() {
  const auto types = SplitText<LaunchConfig::NameSet>(pvt_Text(L"/info/supported_launch_types"), kSeparators);
  if (!types.empty()) pvt_info.pvt_launchConfig.SetSupportedTypes(types);
}

void LauncherInfoReader::pvt_KeepRefused() {
  if (pvt_refused.empty()) return;
  const std::set<pugi::xml_node> refused(pvt_refused.begin(), pvt_refused.end());
  const boost::property_tree::wptree settings = LauncherInfoWriter(pvt_info).BuildSettingsTree();
  const auto text = [](const pugi::xml_node& node) {
    String value;
    GetXmlNodeText(node, value);
    return value;
  };
  String after;
  bool addressesSeen = false;
  for (const pugi::xml_node& element : pvt_document.child("info").children()) {
    if (element.type() != pugi::node_element) continue;
    const String key(element.name());
    const String previous = std::exchange(after, key);
    RefusedEntries::Entry entry{key, {}, std::nullopt, previous};
    if (key == kAddressesKey) {
      // The addresses are one list, all of whose items the reader took together: the
      // list goes back whole, the addresses that were used with the others.
      if (std::exchange(addressesSeen, true)) continue;
      pugi::xpath_node_set items = pvt_document.select_nodes("/info/patch_info_urls/item");
      items.sort();
      const bool anyRefused = std::any_of(items.begin(), items.end(),
                                          [&](const pugi::xpath_node& item) { return refused.count(item.node()); });
      if (!anyRefused) continue;
      for (const pugi::xpath_node& item : items) {
        entry.element.push_back({L"item", boost::property_tree::wptree(text(item.node()))});
      }
    } else if (refused.count(element) != 0) {
      entry.element = boost::property_tree::wptree(text(element));
    } else {
      continue;
    }
    const auto written = settings.find(key);
    if (written != settings.not_found()) entry.standIn = written->second;
    pvt_info.pvt_refusedEntries.Keep(std::move(entry));
  }
}

String LauncherInfoReader::pvt_Text(const wchar_t* location) {
  String text;
  ReadXmlNodeValue<String>(pvt_document, location, pvt_path, &text, {}, &pvt_refused);
  return text;
}

String LauncherInfoReader::pvt_TextEither(const wchar_t* location, const wchar_t* older) {
  String text;
  if (!ReadXmlNodeValue<String>(pvt_document, location, pvt_path, &text, {}, &pvt_refused)) {
    ReadXmlNodeValue<String>(pvt_document, older, pvt_path, &text, {}, &pvt_refused);
  }
  return text;
}

}  // namespace qx::utils
