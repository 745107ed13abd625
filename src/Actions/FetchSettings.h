#pragma once
// What a fetch takes from its caller's settings: the transport, the receive speed
// limit and the torrent session's. The caller reads them (the update context takes
// them from the preferences); the fetch itself never does.
#include <cstdint>

#include "Config/qxLauncherInfo.h"

struct FetchSettings {
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  std::uint32_t speedLimit = 0;  // bytes per second for both sources; 0 for none
  bool forbidUpload = true;      // the session keeps what it downloads to itself
  std::int32_t torrentPort = 0;
  std::int32_t connectionsLimit = 0;

  // After a failed BitTorrent source, whether the file goes on to the HTTP source:
  // not when BitTorrent alone is allowed, nor for a failure no other source mends.
  bool FallsBack(bool final = false) const { return !final && transport != TRANSPORT_TORRENT; }
  // The log level of such a failure: a warning when it falls back, else an error.
  std::int32_t FailureLevel(bool final = false) const;
};
