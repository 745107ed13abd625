#include "Activities/DownloadRecords.h"

#include <vector>

#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

StatisticsDownloadItem ToItem(const DownloadRecord& record) {
  StatisticsDownloadItem item;
  item.patch_name = record.fileName;
  item.size = record.bytes;
  item.received_size = record.size;
  item.download_seconds = record.duration;
  item.method = record.transport;
  item.server = record.source;
  return item;
}

}  // namespace

void SummariseDownloads(const std::list<DownloadRecord>& records) {
  if (records.empty()) return;
  std::vector<StatisticsDownloadItem> items;
  for (const DownloadRecord& record : records) items.push_back(ToItem(record));
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.RecordPatches(items); });
}

void ReportDownloadBytes(const DownloadRecord& record) {
  const StatisticsDownloadItem item = ToItem(record);
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.AddPartDownloadAmount(item); });
}

void ReportDownloadStarted(const qx::PatchInfo& patchInfo) {
  const String httpName = patchInfo.GetHttpName();
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.OnDownloadStarted(httpName); });
}

void ReportDownloadFinished() {
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnDownloadFinished(); });
}
