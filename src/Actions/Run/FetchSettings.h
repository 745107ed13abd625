#pragma once
// What a fetch takes from its caller's settings: the transport, the receive speed
// limit and the torrent session's. The caller reads them (the update context takes
// them from the preferences, From); the fetch itself never does.
#include <chrono>
#include <cstdint>

#include "Config/qxLauncherSettings.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxRetryPolicy.h"

namespace qx::utils {
class LauncherInfo;
}

// How long a fetch waits on a source: fixed for the launcher, shorter in tests
// that fail sources on purpose.
struct FetchPacing {
  // The pause after a volume's first failed HTTP attempt; each further one doubles it.
  std::chrono::milliseconds retryDelay = qx::http::kVolumeRetry.first_pause;
  // A torrent that receives no payload for this many seconds while nothing is
  // being checked ends as failed (its web seeds gone and no peer).
  std::uint32_t torrentStallSeconds = 120;
  // The deadlines of the fetches kept in memory and the low-speed time of every transfer.
  qx::http::transfer_limits transfer{};
};

struct FetchSettings {
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  std::uint32_t speedLimit = 0;  // bytes per second for both sources; 0 for none
  bool forbidUpload = true;      // the session keeps what it downloads to itself
  std::int32_t torrentPort = 0;
  std::int32_t connectionsLimit = 0;
  FetchPacing pacing;

  // As the preferences give them; with seeding off the session uploads nothing.
  // The caller holds the preferences lock.
  static FetchSettings From(const qx::utils::LauncherInfo& preferences);

  // After a failed BitTorrent source, whether the file goes on to the HTTP source:
  // not when BitTorrent alone is allowed, nor for a failure no other source mends.
  bool FallsBack(bool final = false) const { return !final && transport != TRANSPORT_TORRENT; }
  // The log level of such a failure: a warning when it falls back, else an error.
  std::int32_t FailureLevel(bool final = false) const;
};
