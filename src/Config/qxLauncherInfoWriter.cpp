#include "Config/qxLauncherInfoWriter.h"

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "Config/qxInfoFileLock.h"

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

// Every CR LF and every lone LF becomes CR LF; a lone CR stays.
std::wstring WithCrLf(const std::wstring& written) {
  std::wstring text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool pair = written[i] == L'\r' && i + 1 < written.size() && written[i + 1] == L'\n';
    if (pair) continue;  // its LF follows and becomes CR LF
    if (written[i] == L'\n') text.push_back(L'\r');
    text.push_back(written[i]);
  }
  return text;
}

}  // namespace

wptree LauncherInfoWriter::BuildTree() const {
  wptree root;
  Add(root, L"<xmlcomment>", kComment);
  wptree& info = root.push_back({L"info", BuildSettingsTree()})->second;
  pvt_info.GetRefusedEntries().PutBack(info);
  return root;
}

wptree LauncherInfoWriter::BuildSettingsTree() const {
  wptree info;
  info.add(L"<xmlattr>.version", L"3.1");
  pvt_AddTransferSettings(info);
  pvt_AddTimings(info);
  pvt_AddContent(info);
  pvt_AddLanguageAndServices(info);
  return info;
}

void LauncherInfoWriter::pvt_AddTransferSettings(wptree& info) const {
  Add(info, L"options", PatchModeToText(pvt_info.GetOptions()));
  Add(info, L"launcher_transport", pvt_info.GetLauncherTransport());
  Add(info, L"max_concurrency", pvt_info.GetMaxConcurrency());
  Add(info, L"display_seeding_mode", pvt_info.GetDisplaySeedingMode());
  Add(info, L"seeding_mode", pvt_info.GetSeedingMode());
  Add(info, L"torrent_ports_begin", pvt_info.GetTorrentPort());
  Add(info, L"downloading_speed_limit", pvt_info.GetDownloadingSpeedLimit());
  Add(info, L"connections_limit", pvt_info.GetConnectionsLimit());
  Add(info, L"display_recovery", pvt_info.GetDisplayRecovery());
  Add(info, L"display_scaling", pvt_info.GetDisplayScaling());
  Add(info, L"window_scaling", pvt_info.GetWindowScaling());
  Add(info, L"display_auto_update", pvt_info.GetDisplayAutoUpdate());
  Add(info, L"auto_update", pvt_info.GetAutoUpdate());
}

void LauncherInfoWriter::pvt_AddTimings(wptree& info) const {
  const LauncherInfo::StringSet& keys = pvt_info.GetReadTimingKeys();
  const auto timing = [&](const wchar_t* key, const std::wstring& value) {
    if (keys.count(key)) Add(info, key, value);
  };
  timing(L"auto_update_install_period", std::to_wstring(pvt_info.GetAutoUpdateInstallPeriod()));
  timing(L"auto_update_check_period", std::to_wstring(pvt_info.GetAutoUpdateCheckPeriod()));
  timing(L"auto_update_first_check_period", std::to_wstring(pvt_info.GetAutoUpdateFirstCheckPeriod()));
  std::vector<std::wstring> delays;
  for (const std::uint32_t delay : pvt_info.GetAutoUpdateDelays()) delays.push_back(std::to_wstring(delay));
  timing(L"auto_update_delays", Join(delays, L";"));
  timing(L"auto_close_period", std::to_wstring(pvt_info.GetAutoClosePeriod()));
  timing(L"auto_close_period_bg", std::to_wstring(pvt_info.GetAutoClosePeriodBg()));
}

void LauncherInfoWriter::pvt_AddContent(wptree& info) const {
  if (!pvt_info.GetGameTitle().empty()) Add(info, L"game_title", pvt_info.GetGameTitle());
  if (!pvt_info.GetUpdaterPublicKey().empty()) Add(info, L"updater_public_key", pvt_info.GetUpdaterPublicKey());
  for (const String& part : pvt_info.GetChainsConfig().GetKeptParts()) {
    Add(info, String::Format(L"%s_ver", part), pvt_info.GetValue(part));
  }
  Add(info, L"supported_chains", Join(pvt_info.GetChainsConfig().GetSupportedChainNames(), L","));
  Add(info, L"selected_target", pvt_info.GetSelectedTarget());
  Add(info, L"supported_launch_types", pvt_info.GetLaunchTypesConfig().GetSupportedTypesText());
}

void LauncherInfoWriter::pvt_AddLanguageAndServices(wptree& info) const {
  Add(info, L"lang", pvt_info.GetLang());
  const bool installMode = pvt_info.GetInstallModeEnabled();
  if (installMode && pvt_info.HasKnownValue()) Add(info, L"install_mode", pvt_info.GetInstallMode());
  if (installMode) Add(info, L"install_mode_enabled", 1);
  Add(info, L"supported_langs", Join(pvt_info.GetSupportedLangs(), L","));
  Add(info, L"stats_service_url", pvt_info.GetStatsServiceUrl());
  Add(info, L"customer_support_service_url", pvt_info.GetCustomerSupportServiceUrl());
  wptree& urls = info.push_back({L"patch_info_urls", wptree()})->second;
  for (const String& url : pvt_info.GetPatchInfoUrls()) Add(urls, L"item", url);
}

void LauncherInfoWriter::WriteFile(const String& path, const wptree& tree) {
  std::wostringstream stream;
  boost::property_tree::write_xml(stream, tree,
                                  boost::property_tree::xml_writer_make_settings<std::wstring>(L'\t', 1, L"UTF-8"));
  const std::string bytes = String(WithCrLf(stream.str())).ToUtf8();
  const InfoFileLock fileLock;
  WriteFileSafe(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

}  // namespace qx::utils
