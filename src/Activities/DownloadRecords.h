#pragma once
// The download records of an update run and the statistics events of its downloads.
#include <cstdint>
#include <list>

#include "Actions/PatchInfo.h"
#include "Base/qxString.h"

// One finished download, kept for the statistics until the next update query.
struct DownloadRecord {
  qx::String fileName;
  std::uint32_t bytes = 0;  // received
  std::uint32_t size = 0;   // what the download was to deliver
  std::uint32_t duration = 0;
  qx::String transport;  // "http" or "ptp"
  qx::String source;     // the server's address (HTTP)
};

// The records of the downloads since the last query, as one statistics event.
void SummariseDownloads(const std::list<DownloadRecord>& records);
// The bytes of one finished download, added to the part's amount.
void ReportDownloadBytes(const DownloadRecord& record);
// The start and the end of a download phase (BitTorrent or HTTP).
void ReportDownloadStarted(const qx::PatchInfo& patchInfo);
void ReportDownloadFinished();
