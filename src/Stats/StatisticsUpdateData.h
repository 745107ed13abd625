#pragma once
// The collector's working records for the game parts of the current update, keyed by
// the part's name in UTF-8 unless said otherwise.
#include <cstdint>
#include <map>
#include <string>

#include "Base/qxString.h"
#include "Stats/StatisticsEventMaps.h"

// Seconds spent in a phase of one part, and whether that phase was interrupted.
struct StatisticsCounterFlag {
  std::uint32_t seconds = 0;
  bool interrupted = false;
};

// The download of one part.
struct StatisticsEventRecord {
  std::string version_from;  // the installed version when the download started
  std::string version_to;    // the version being downloaded
  bool interrupted = false;
  std::uint64_t amount_of_data = 0;
  StatisticsEventMaps stats;
};

struct StatisticsUpdateData {
  // The installed versions when the first update activity since the last
  // installation began.
  std::map<std::string, std::string> versions_at_start;
  // The version each part is being updated to (wide part name).
  std::map<qx::String, qx::String> new_versions;
  std::map<std::string, StatisticsCounterFlag> unpack_records;
  std::map<std::string, StatisticsCounterFlag> install_records;
  std::map<std::string, StatisticsEventRecord> download_records;
  qx::String cdn_name;
  bool integrity_launched_manually = false;
  std::uint64_t amount_of_data = 0;
};
