// Reading the text of the preferences file into the settings, node by node.
#include <pugixml.hpp>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxSplitText.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxXmlDepth.h"
#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {
namespace {

// The separators of every list in the file.
const String kSeparators = L" \\/|.:,;";

constexpr const wchar_t* kInnerError = L"Inner error!";

void AddTimingKey(bool taken, const wchar_t* key, LauncherInfo::StringSet& keys) {
  if (taken) keys.insert(key);
}

// The first location's text, else (node absent) the second's; empty when neither is there.
String ReadTextEither(const pugi::xml_node& document, const wchar_t* location, const wchar_t* older,
                      const String& path) {
  String text;
  if (!ReadXmlNodeValue<String>(document, location, path, &text) && older) {
    ReadXmlNodeValue<String>(document, older, path, &text);
  }
  return text;
}

}  // namespace

std::int32_t LauncherInfo::LoadFromData(const String& path, const String& data) {
  try {
    pugi::xml_document document;
    const bool parsed = IsXmlDepthAcceptable(data) &&
                        document.load_buffer(data.data(), data.size() * sizeof(wchar_t), pugi::parse_default,
                                             pugi::encoding_wchar);
    if (!parsed) {
      Log(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", path));
      QX_THROW_USR(kInnerError);
    }

    ReadXmlNodeValueOneOf<TRANSPORT_TYPE>(document, L"/info/launcher_transport", path, &pvt_launcherTransport,
                                          {TRANSPORT_TORRENT, TRANSPORT_COMBINED, TRANSPORT_HTTP});
    ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/max_concurrency", path, &pvt_maxConcurrency, 1, 8);
    ReadXmlNodeValueOneOf<DISPLAY_SEEDING_MODE>(document, L"/info/display_seeding_mode", path,
                                                &pvt_displaySeedingMode,
                                                {DISPLAY_SEEDING_SHOWN, DISPLAY_SEEDING_HIDDEN});
    ReadXmlNodeValueOneOf<SEEDING_STATE>(document, L"/info/seeding_mode", path, &pvt_seedingMode,
                                         {SEEDING_OFF, SEEDING_ON});
    ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/torrent_ports_begin", path, &pvt_torrentPortsBegin, 0,
                                          65535);
    ReadXmlNodeValue<std::uint32_t>(document, L"/info/downloading_speed_limit", path, &pvt_downloadingSpeedLimit,
                                    [](const std::uint32_t& v) { return IsValidSpeedLimit(v); });
    LogSpeedLimit(pvt_downloadingSpeedLimit);
    ReadXmlNodeValueInRange<WINDOW_SCALING>(document, L"/info/window_scaling", path, &pvt_windowScaling,
                                            WINDOW_SCALING_DEFAULT, WINDOW_SCALING_200);
    ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/connections_limit", path, &pvt_connectionsLimit, 2, 500);
    ReadXmlNodeValueOneOf<AUTO_UPDATE_TYPE>(
        document, L"/info/auto_update", path, &pvt_autoUpdate,
        {AUTO_UPDATE_DEFAULT_DISABLED, AUTO_UPDATE_DISABLED, AUTO_UPDATE_INSTALL, AUTO_UPDATE_CHECK});
    ReadXmlNodeValueOneOf<DISPLAY_AUTO_UPDATE>(document, L"/info/display_auto_update", path, &pvt_displayAutoUpdate,
                                               {DISPLAY_AUTO_UPDATE_SHOWN, DISPLAY_AUTO_UPDATE_HIDDEN});

    AddTimingKey(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/auto_update_install_period", path,
                                                        &pvt_autoUpdateInstallPeriod, 10, 86400),
                 L"auto_update_install_period", pvt_readTimingKeys);
    AddTimingKey(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/auto_update_check_period", path,
                                                        &pvt_autoUpdateCheckPeriod, 10, 86400),
                 L"auto_update_check_period", pvt_readTimingKeys);
    // Files from before the check period had one period for both.
    if (!pvt_readTimingKeys.count(L"auto_update_check_period")) SetAutoUpdateCheckPeriod(pvt_autoUpdateInstallPeriod);
    AddTimingKey(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/auto_update_first_check_period", path,
                                                        &pvt_autoUpdateFirstCheckPeriod, 10, 86400),
                 L"auto_update_first_check_period", pvt_readTimingKeys);
    LogAutoUpdateSettings(pvt_displayAutoUpdate, pvt_autoUpdate, pvt_autoUpdateCheckPeriod,
                          pvt_autoUpdateInstallPeriod);
    AddTimingKey(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/auto_close_period", path,
                                                        &pvt_autoClosePeriod, 0, 86400),
                 L"auto_close_period", pvt_readTimingKeys);
    AddTimingKey(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/auto_close_period_bg", path,
                                                        &pvt_autoClosePeriodBg, 0, 86400),
                 L"auto_close_period_bg", pvt_readTimingKeys);

    {
      String text;
      ReadXmlNodeValue<String>(document, L"/info/auto_update_delays", path, &text);
      bool failed = false;
      const DelayList delays = SplitText<DelayList>(text, kSeparators, &failed);
      if (failed) {
        Log(LOG_WARNING, String::Format(L"Node /info/auto_update_delays has not a correct type in %s", path));
      } else if (!delays.empty()) {
        pvt_autoUpdateDelays = delays;
        pvt_readTimingKeys.insert(L"auto_update_delays");
      }
    }

    ReadXmlNodeValue<String>(document, L"/info/game_title", path, &pvt_gameTitle);
    ReadXmlNodeValue<String>(document, L"/info/updater_public_key", path, &pvt_updaterPublicKey);
    ReadXmlNodeValue<String>(document, L"/info/selected_target", path, &pvt_selectedTarget);

    {
      const String text = ReadTextEither(document, L"/info/supported_chains", L"/info/supported_clients", path);
      StringSet chains = SplitText<StringSet>(text, kSeparators);
      Content::ConvertLegacyChainSet(chains);
      if (!chains.empty() || !pvt_selectedTarget.empty()) {
        if (chains.empty()) {
          for (const String& name : Content::GetSupportedChainNamesLocked()) chains.insert(name);
        }
        pvt_content.SelectInitialChain(chains, pvt_selectedTarget);
      }
    }

    for (const String& part : pvt_content.GetAllParts()) {
      String version;
      ReadXmlNodeValue<String>(document, String::Format(L"/info/%s_ver", part), path, &version);
      if (!version.empty()) SetValue(part, version);
    }

    if (!ReadXmlNodeValue<String>(document, L"/info/lang", path, &pvt_lang)) {
      ReadXmlNodeValue<String>(document, L"/info/content_lang", path, &pvt_lang);
    }
    ReadXmlNodeValue<String>(document, L"/info/install_mode", path, &pvt_installMode);
    if (!ReadXmlNodeValue<bool>(document, L"/info/install_mode_enabled", path, &pvt_installModeEnabled) &&
        HasKnownValue()) {
      Log(LOG_INFO, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. "
                                   L"Suppose install_mode_enabled is true.",
                                   path));
      SetInstallModeEnabled(true);
    }
    ReadXmlNodeValueOneOf<DISPLAY_RECOVERY>(document, L"/info/display_recovery", path, &pvt_displayRecovery,
                                            {DISPLAY_RECOVERY_HIDDEN, DISPLAY_RECOVERY_SHOWN});
    ReadXmlNodeValueOneOf<DISPLAY_SCALING>(document, L"/info/display_scaling", path, &pvt_displayScaling,
                                           {DISPLAY_SCALING_OFF, DISPLAY_SCALING_ON});
    ReadXmlNodeList(document, L"/info/patch_info_urls/item", path, &pvt_patchInfoUrls);

    {
      const String text =
          ReadTextEither(document, L"/info/supported_langs", L"/info/supported_content_langs", path);
      StringList langs = SplitText<StringList>(text, kSeparators);
      RemoveDuplicates(langs);
      if (!langs.empty()) pvt_supportedLangs = langs;
    }

    {
      String text;
      ReadXmlNodeValue<String>(document, L"/info/options", path, &text);
      pvt_ReadOptions(path, text);
    }

    {
      String text;
      ReadXmlNodeValue<String>(document, L"/info/supported_launch_types", path, &text);
      const LaunchConfig::NameSet types = SplitText<LaunchConfig::NameSet>(text, kSeparators);
      if (!types.empty()) pvt_launchConfig.SetSupportedTypes(types);
    }

    ReadXmlNodeValue<String>(document, L"/info/stats_service_url", path, &pvt_statsServiceUrl);
    ReadXmlNodeValue<String>(document, L"/info/customer_support_service_url", path,
                             &pvt_customerSupportServiceUrl);
    return 1;
  } catch (...) {
    return 0;
  }
}

void LauncherInfo::pvt_ReadOptions(const String& path, const String& text) {
  if (text.empty()) return;
  std::uint32_t flags = OPTION_DEFAULT;
  StringSet targets;
  for (String word : SplitText<StringList>(text, kSeparators)) {
    if (IsIntegrityOption(word) || IsIntegrityStartedOption(word)) {
      String error;
      if (ValidateIntegrityOption(word, error, false) || ValidateIntegrityStartedOption(word, error, false)) {
        MapIntegrityOptionAlias(word);
        targets.insert(word);
      } else {
        Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is invalid integrity option: %s ", word,
                                        path, error));
      }
      continue;
    }
    const std::uint32_t flag = PatchModeFromText(word, 0xFFFFFFFFu);
    if (flag == 0xFFFFFFFFu) {
      Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is unknown", word, path));
    } else {
      flags |= flag;
    }
  }
  pvt_options.GetFlags().Assign(flags);
  pvt_options.SetTargets(targets);
}

}  // namespace qx::utils
