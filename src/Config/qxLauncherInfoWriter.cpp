// Building the preferences file from the settings and writing it.
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Config/qxInfoFileLock.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxLauncherInfoSingle.h"

namespace qx::utils {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kComment = L"!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!";

// Appends a child under its own name: the add of the tree, without splitting the
// name at full stops.
void Add(wptree& parent, const String& key, const std::wstring& value) { parent.push_back({key, wptree(value)}); }

void Add(wptree& parent, const String& key, std::int64_t number) { Add(parent, key, std::to_wstring(number)); }

template <typename List>
std::wstring Join(const List& items, const wchar_t* separator) {
  std::wstring text;
  for (const auto& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

String PatchModeToText(const LauncherInfo::Options& options) {
  String text = L"default";
  if (options.GetFlags().Get() != 0) {
    for (const std::uint32_t flag : {OPTION_FORCE_BINDIFFS, OPTION_FORCE_UPDATERS, OPTION_APPLY_UPDATES}) {
      if (options.HasFlags(flag)) text += L";" + PatchModeName(flag);
    }
  }
  if (options.HasTargets()) text += options.TargetsToText();
  return text;
}

}  // namespace

wptree LauncherInfo::pvt_BuildTree() {
  wptree root;
  Add(root, L"<xmlcomment>", kComment);
  wptree& info = root.push_back({L"info", wptree()})->second;
  info.add(L"<xmlattr>.version", L"3.1");

  Add(info, L"options", PatchModeToText(pvt_options));
  Add(info, L"launcher_transport", pvt_launcherTransport);
  Add(info, L"max_concurrency", pvt_maxConcurrency);
  Add(info, L"display_seeding_mode", pvt_displaySeedingMode);
  Add(info, L"seeding_mode", pvt_seedingMode);
  Add(info, L"torrent_ports_begin", pvt_torrentPortsBegin);
  Add(info, L"downloading_speed_limit", pvt_downloadingSpeedLimit);
  Add(info, L"connections_limit", pvt_connectionsLimit);
  Add(info, L"display_recovery", pvt_displayRecovery);
  Add(info, L"display_scaling", pvt_displayScaling);
  Add(info, L"window_scaling", pvt_windowScaling);
  Add(info, L"display_auto_update", pvt_displayAutoUpdate);
  Add(info, L"auto_update", GetAutoUpdate());

  // The timing settings go back only into files that carried them.
  const auto timing = [&](const wchar_t* key, const std::wstring& value) {
    if (pvt_readTimingKeys.count(key)) Add(info, key, value);
  };
  timing(L"auto_update_install_period", std::to_wstring(pvt_autoUpdateInstallPeriod));
  timing(L"auto_update_check_period", std::to_wstring(pvt_autoUpdateCheckPeriod));
  timing(L"auto_update_first_check_period", std::to_wstring(pvt_autoUpdateFirstCheckPeriod));
  std::vector<std::wstring> delays;
  for (const std::uint32_t delay : pvt_autoUpdateDelays) delays.push_back(std::to_wstring(delay));
  timing(L"auto_update_delays", Join(delays, L";"));
  timing(L"auto_close_period", std::to_wstring(pvt_autoClosePeriod));
  timing(L"auto_close_period_bg", std::to_wstring(pvt_autoClosePeriodBg));

  if (!pvt_gameTitle.empty()) Add(info, L"game_title", pvt_gameTitle);
  if (!pvt_updaterPublicKey.empty()) Add(info, L"updater_public_key", pvt_updaterPublicKey);
  for (const String& part : pvt_content.GetKeptParts()) {
    Add(info, String::Format(L"%s_ver", part), GetValue(part));
  }
  Add(info, L"supported_chains", Join(Content::GetSupportedChainNamesLocked(), L","));
  pvt_selectedTarget = Content::GetTargetOfChain();
  Add(info, L"selected_target", pvt_selectedTarget);
  Add(info, L"supported_launch_types", pvt_launchConfig.GetSupportedTypesText());
  Add(info, L"lang", pvt_lang);
  if (pvt_installModeEnabled && HasKnownValue()) Add(info, L"install_mode", pvt_installMode);
  if (pvt_installModeEnabled) Add(info, L"install_mode_enabled", 1);
  Add(info, L"supported_langs", Join(pvt_supportedLangs, L","));
  Add(info, L"stats_service_url", pvt_statsServiceUrl);
  Add(info, L"customer_support_service_url", pvt_customerSupportServiceUrl);
  wptree& urls = info.push_back({L"patch_info_urls", wptree()})->second;
  for (const String& url : pvt_patchInfoUrls) Add(urls, L"item", url);
  return root;
}

void LauncherInfo::Save(const String& path) {
  StoreLaunchCount(pvt_launchCount);
  try {
    Write(path, pvt_BuildTree());
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"Save config file: path=\"%s\"", path));
    throw UsrException(L"Save config file", path, 0, nullptr);
  }
}

void LauncherInfo::Write(const String& path, const wptree& tree) {
  std::wostringstream stream;
  boost::property_tree::write_xml(stream, tree,
                                  boost::property_tree::xml_writer_make_settings<std::wstring>(L'\t', 1, L"UTF-8"));
  std::wstring text;
  const std::wstring written = stream.str();
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool pair = written[i] == L'\r' && i + 1 < written.size() && written[i + 1] == L'\n';
    if (pair) continue;  // its LF follows and becomes CR LF
    if (written[i] == L'\n') text.push_back(L'\r');
    text.push_back(written[i]);
  }
  const std::string bytes = String(text).ToUtf8();
  const InfoFileLock fileLock;
  WriteFileSafe(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

}  // namespace qx::utils
