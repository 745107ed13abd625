// The builders that read the message's settings, the game description among them,
// and the statistics records.
#include <curl/curl.h>

#include <cmath>

#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/StatisticsSettings.h"

namespace {

// curl's escaping, which the statistics server reads this one value with.
std::string CurlEscape(const std::string& text) {
  // curl allocates the result, so it is copied and then released with curl_free; a null result
  // gives an empty string. Unlike EscapeQueryValue, curl writes upper-case hexadecimal digits and
  // also escapes "!", "*", "(" and ")": "{" becomes "%7B" here and "%7b" there.
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  if (!escaped) return {};
  std::string result = escaped;
  curl_free(escaped);
  return result;
}

}  // namespace

StatisticsMessage& StatisticsMessage::AddChainId() {
  return stats::AppendParam(*this, "&chain_id=", pvt_Settings().ChainName().ToUtf8(), pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddPartId() {
  return stats::AppendParam(*this, "&part_id=", pvt_CurrentPart(), pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddGameLanguage() {
  return stats::AppendParam(*this, "&game_language=", pvt_Settings().Language().ToUtf8(), pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddAppTypeId() {
  const StatisticsSettings& settings = pvt_Settings();
  qx::String appType = settings.OwnAppType(settings.CurrentPart());
  // The current part's own type wins. If the type to save is empty as well, AppendParam decides:
  // nothing for kind 0, "unknown" for kind 1.
  if (appType.empty()) appType = settings.AppTypeToSave();
  return stats::AppendParam(*this, "&app_type_id=", appType.ToUtf8(), pvt_kind);
}

// Writes the same key as AddAppTypeId, so a message that used both would carry app_type_id twice.
StatisticsMessage& StatisticsMessage::AddPartAppTypeId() {
  const qx::String appType = pvt_Settings().AppTypeToSave();
  return stats::AppendParam(*this, "&app_type_id=", appType.ToUtf8(), pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddWindowsScaling() {
  const std::int32_t percent = qx::utils::GetScalePercent(pvt_Settings().WindowScaling());
  return stats::AppendIntParam(*this, "&windows_scaling=", percent);
}

// Tells how this run was started, not what the user chose; AddAutoUpdates reports the setting.
StatisticsMessage& StatisticsMessage::AddAutoUpdateCheck() {
  return stats::AppendBoolParam(*this, "&auto_update_check=", stats::IsAutoUpdateMode());
}

StatisticsMessage& StatisticsMessage::AddAutoUpdateStartInstallation() {
  return stats::AppendBoolParam(*this, "&auto_update_start_installation=", stats::IsAutoUpdateMode());
}

StatisticsMessage& StatisticsMessage::AddAutoUpdates() {
  const auto type = pvt_Settings().AutoUpdateType();
  // Installing and merely checking both count as on; any other setting is sent as "0".
  return stats::AppendBoolParam(*this, "&auto_updates=",
                                type == qx::utils::AUTO_UPDATE_INSTALL || type == qx::utils::AUTO_UPDATE_CHECK);
}

StatisticsMessage& StatisticsMessage::AddEnableUpdateSeeding() {
  return stats::AppendBoolParam(*this, "&enable_update_seeding=",
                                pvt_Settings().SeedingMode() == SEEDING_ON);
}

// Appends two parameters: whether there is a limit, and the limit divided by 1024 and rounded
// down. A limit of 1536 gives "&speed_limit=1&value_speed_limit=1", one of 512 gives 1 and 0, and
// no limit gives 0 and 0.
StatisticsMessage& StatisticsMessage::AddSpeedLimit() {
  const std::uint32_t limit = pvt_Settings().DownloadingSpeedLimit();
  stats::AppendBoolParam(*this, "&speed_limit=", limit > 0);
  return stats::AppendDoubleParam(*this, "&value_speed_limit=", std::floor(limit / 1024.0));
}

StatisticsMessage& StatisticsMessage::AddIsThisFirstGame() {
  return stats::AppendBoolParam(*this, "&is_this_first_game=", stats::IsFirstGame());
}

StatisticsMessage& StatisticsMessage::AddTypeLaunch() {
  // The locked handle is a temporary that lives until the end of this statement, so the flag is
  // read under the lock and the lock is released before the parameter is appended. The other
  // one-line reads of the update data work the same way.
  const bool manual = pvt_Records().LockUpdateData()->integrity_launched_manually;
  return stats::AppendParam(*this, "&type_launch=", manual ? "manual" : "auto", pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddAmountOfData() {
  const auto amount = static_cast<std::int64_t>(pvt_Records().LockUpdateData()->amount_of_data);
  return stats::AppendInt64Param(*this, "&amount_of_data=", amount);
}

// Shared by AddInstallTime and AddUnpackTime; install picks the map, and key comes without its "&"
// and "=", which are added here. The part name is read before the lock is taken, so no settings
// code runs while the update data is locked.
StatisticsMessage& StatisticsMessage::pvt_addPhaseTime(bool install, const char* key) {
  const std::string part = pvt_CurrentPart();
  std::int32_t seconds = 0;
  {
    auto data = pvt_Records().LockUpdateData();
    seconds = static_cast<std::int32_t>((install ? data->install_records : data->unpack_records)[part].seconds);
  }
  return stats::AppendIntParam(*this, std::string("&") + key + "=", seconds);
}

// The key is "&interrupted=" for both phases, and AddDownloadInterrupted uses it too, so the event
// name has to tell which phase is meant.
StatisticsMessage& StatisticsMessage::pvt_addInterrupted(bool install) {
  const std::string part = pvt_CurrentPart();
  bool interrupted = false;
  {
    auto data = pvt_Records().LockUpdateData();
    interrupted = (install ? data->install_records : data->unpack_records)[part].interrupted;
  }
  return stats::AppendBoolParam(*this, "&interrupted=", interrupted);
}

StatisticsMessage& StatisticsMessage::AddInstallTime() { return pvt_addPhaseTime(true, "install_time"); }
StatisticsMessage& StatisticsMessage::AddInstallInterrupted() { return pvt_addInterrupted(true); }
StatisticsMessage& StatisticsMessage::AddUnpackTime() { return pvt_addPhaseTime(false, "unpack_time"); }
StatisticsMessage& StatisticsMessage::AddUnpackInterrupted() { return pvt_addInterrupted(false); }

// Reads the current part's own download record, while AddAmountOfData sends the figure of the
// whole update data under the same key.
StatisticsMessage& StatisticsMessage::AddDownloadAmountOfData() {
  const std::string part = pvt_CurrentPart();
  const auto amount = static_cast<std::int64_t>(pvt_Records().LockUpdateData()->download_records[part].amount_of_data);
  return stats::AppendInt64Param(*this, "&amount_of_data=", amount);
}

StatisticsMessage& StatisticsMessage::AddDownloadInterrupted() {
  const std::string part = pvt_CurrentPart();
  const bool interrupted = pvt_Records().LockUpdateData()->download_records[part].interrupted;
  return stats::AppendBoolParam(*this, "&interrupted=", interrupted);
}

StatisticsMessage& StatisticsMessage::AddTorrentHashFail() {
  const std::string part = pvt_CurrentPart();
  const auto failures =
      static_cast<std::int64_t>(pvt_Records().LockUpdateData()->download_records[part].stats.hash_failures);
  return stats::AppendInt64Param(*this, "&torrent_hash_fail=", failures);
}

// Copies the current part's event maps and the CDN name under the lock and computes the speeds
// after it is released, so that the work does not hold up threads that are counting. Each source
// then gives a clean and an average speed, and the clean CDN speed is sent once more as a small
// JSON object under cdn_stats.
StatisticsMessage& StatisticsMessage::AddCdnStats() {
  const std::string part = pvt_CurrentPart();
  StatisticsEventMaps maps;
  qx::String cdnName;
  {
    auto data = pvt_Records().LockUpdateData();
    maps = data->download_records[part].stats;
    cdnName = data->cdn_name;
  }
  const auto cdn = maps.ComputeSpeeds(StatisticsEventMaps::SOURCE_CDN);
  const auto seeds = maps.ComputeSpeeds(StatisticsEventMaps::SOURCE_STATIC_SEEDS);
  const auto p2p = maps.ComputeSpeeds(StatisticsEventMaps::SOURCE_P2P);
  stats::AppendInt64Param(*this, "&clean_average_speed_via_cdn=", cdn.clean);
  stats::AppendInt64Param(*this, "&average_speed_via_cdn=", cdn.average);
  stats::AppendInt64Param(*this, "&clean_average_speed_via_staticseeds=", seeds.clean);
  stats::AppendInt64Param(*this, "&average_speed_via_staticseeds=", seeds.average);
  stats::AppendInt64Param(*this, "&clean_average_speed_via_p2p=", p2p.clean);
  stats::AppendInt64Param(*this, "&average_speed_via_p2p=", p2p.average);
  // The speed is quoted, so it is a JSON string: the name "edge" and a clean speed of 1200 give
  // {"edge":"1200"}.
  const std::string text = "{\"" + cdnName.ToUtf8() + "\":\"" + std::to_string(cdn.clean) + "\"}";
  // Goes straight to AppendEscaped because the text is already escaped; AppendParam would escape
  // the percent signs again and turn "%7B" into "%257B".
  return AppendEscaped("&cdn_stats=", CurlEscape(text));
}

StatisticsMessage& StatisticsMessage::AddInstalledVersion(const qx::String& part) {
  return AddVersion(part, pvt_Settings().InstalledVersion(part).ToUtf8(), "");
}

StatisticsMessage& StatisticsMessage::AddPartVersions() {
  const qx::String part = pvt_Settings().CurrentPart();
  // Copied in a statement of its own, so the lock is released before the settings are asked for
  // the installed version. An empty version on either side is sent as "unknown" by AddVersion.
  const std::string to = pvt_Records().LockUpdateData()->new_versions[part].ToUtf8();
  AddVersionFrom(part, pvt_Settings().InstalledVersion(part).ToUtf8());
  return AddVersionTo(part, to);
}

// Takes both versions from the part's download record, unlike AddPartVersions, which pairs the
// installed version with the new one of the update data.
StatisticsMessage& StatisticsMessage::AddDownloadVersions() {
  const std::string part = pvt_CurrentPart();
  StatisticsEventRecord record;
  {
    auto data = pvt_Records().LockUpdateData();
    const StatisticsEventRecord& stored = data->download_records[part];
    // Only the two texts are copied, which spares copying the record's event maps under the lock.
    record.version_from = stored.version_from;
    record.version_to = stored.version_to;
  }
  const qx::String name(part.c_str());
  AddVersionFrom(name, record.version_from);
  return AddVersionTo(name, record.version_to);
}

// Appends a from and to pair for each part of the chain, in chain order; an empty chain appends
// nothing. A part that was at 1.0 at the start and is now installed as 1.1 gives
// "_version_from=1.0" and "_version_to=1.1" after its name.
StatisticsMessage& StatisticsMessage::AddAllPartVersions() {
  const StatisticsSettings& settings = pvt_Settings();
  for (const qx::String& part : settings.ChainParts()) {
    // The lock is taken anew for each part and is free again before the settings are read.
    const std::string from = pvt_Records().LockUpdateData()->versions_at_start[part.ToUtf8()];
    AddVersionFrom(part, from);
    AddVersionTo(part, settings.InstalledVersion(part).ToUtf8());
  }
  return *this;
}
