#pragma once
// The XML statistics report that the collector fills during an update and sends when
// a game installation finishes. The names of the fields are the names of the XML
// elements.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Stats/DownloadSizeStats.h"

// One patch of the update.
struct StatisticsPatchRecord {
  std::string id;
  std::string date_utc;
  std::string protocol = "none";
  std::uint64_t patch_size = 0;
  std::uint32_t download_time = 0;
  std::uint32_t unpack_time = 0;
  bool fully_downloaded = true;
  bool parallel_downloaded = false;
  std::string server_ip = "0.0.0.0";
};

// The seconds one patched file took.
struct StatisticsBdiffFileTime {
  std::string name;
  std::int32_t time = 0;
};

struct StatisticsReport {
  // A fresh record: the installation id and the UTC time are read now.
  StatisticsReport();

  // The record of a patch, created (with the report's id and the current UTC time)
  // when it is missing.
  StatisticsPatchRecord& GetPatch(const std::string& name);

  std::string id;
  std::string version_from = "unknown";
  std::string version_to = "unknown";
  std::string language = "unknown";
  std::string date_utc;
  bool interrupted = false;
  std::uint32_t update_time = 0;
  std::uint32_t unpack_time = 0;
  std::uint32_t bdiffs_time = 0;
  std::uint32_t download_time = 0;
  std::uint64_t download_size = 0;
  std::uint32_t download_average_speed = 0;
  bool download_interrupted = false;
  bool unpack_interrupted = false;
  bool bdiffs_interrupted = false;
  bool download_speed_limited = false;
  std::set<std::string> targets;
  // Per peer type.
  DownloadSizeStats static_seeds;
  DownloadSizeStats web_seeds;
  DownloadSizeStats launcher;
  DownloadSizeStats other;
  DownloadSizeStats http;
  // Per way the peers were found.
  DownloadSizeStats dht;
  DownloadSizeStats tracker;
  DownloadSizeStats lsd;
  DownloadSizeStats peer_exchange;
  DownloadSizeStats no_provider;
  std::uint64_t upload_size = 0;
  std::uint16_t files_count_ic = 0;
  std::uint64_t files_size_ic = 0;
  std::vector<StatisticsBdiffFileTime> bdiff_per_file_time;
  std::map<std::string, StatisticsPatchRecord> patches;
};
