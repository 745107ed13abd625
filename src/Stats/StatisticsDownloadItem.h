#pragma once
// One downloaded patch as the update activity records it for the statistics.
#include <cstdint>

#include "Base/qxString.h"

struct StatisticsDownloadItem {
  qx::String patch_name;
  std::uint32_t size = 0;           // the patch's expected size
  std::uint32_t received_size = 0;  // what arrived
  std::uint32_t download_seconds = 0;
  qx::String method;  // "ptp" for BitTorrent, "http" for HTTP
  qx::String server;  // the server's address
};
