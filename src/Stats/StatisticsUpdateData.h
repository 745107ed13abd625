#pragma once
// The collector's working records for the game parts of the current update, keyed by
// the part's name in UTF-8.
#include <cstdint>
#include <map>
#include <string>

// Seconds spent in a phase of one part, and whether that phase was interrupted.
struct StatisticsCounterFlag {
  std::uint32_t seconds = 0;
  bool interrupted = false;
};

// The download of one part.
struct StatisticsEventRecord {
  std::string version_from;
  std::string version_to;
  bool interrupted = false;
  std::uint64_t amount_of_data = 0;
};

struct StatisticsUpdateData {
  std::map<std::string, StatisticsCounterFlag> unpack_records;
  std::map<std::string, StatisticsCounterFlag> install_records;
  std::map<std::string, StatisticsEventRecord> download_records;
};
