/*
 * Turns the download records an update run keeps into the statistics' own items, one at a time or
 * a whole list in its order; an empty list gives an empty vector.
 */
#include "Activities/DownloadRecords.h"

StatisticsDownloadItem StatisticsItem(const DownloadRecord& record) {
  StatisticsDownloadItem item;
  item.patch_name = record.fileName;
  item.size = record.bytes;
  item.received_size = record.size;
  item.download_seconds = record.duration;
  item.method = record.transport;
  item.server = record.source;
  return item;
}

std::vector<StatisticsDownloadItem> StatisticsItems(const std::list<DownloadRecord>& records) {
  std::vector<StatisticsDownloadItem> items;
  for (const DownloadRecord& record : records) items.push_back(StatisticsItem(record));
  return items;
}
