#pragma once
// The download records of an update run, kept for the statistics.
#include <cstdint>
#include <list>
#include <vector>

#include "Base/qxString.h"
#include "Stats/StatisticsDownloadItem.h"

// One finished download, kept for the statistics until the next update query.
struct DownloadRecord {
  qx::String fileName;
  std::uint32_t bytes = 0;  // received
  std::uint32_t size = 0;   // what the download was to deliver
  std::uint32_t duration = 0;
  qx::String transport;  // "http" or "ptp"
  qx::String source;     // the server's address (HTTP)
};

// The record as the statistics count a download.
StatisticsDownloadItem StatisticsItem(const DownloadRecord& record);
std::vector<StatisticsDownloadItem> StatisticsItems(const std::list<DownloadRecord>& records);
