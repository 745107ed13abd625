#pragma once
// Judges the web seeds of one torrent by the verified progress each brings, from
// what its connections counted (qx::ptp::WebSeedProgress) at the download action's
// once-a-second samples. Two measures, each with a bound that a right seed keeps:
//
// - Waste: the payload a seed sent beyond the pieces it took part in that passed the
//   hash check. A seed whose answers keep ending before a piece is whole sends many
//   times a piece and completes none. A right seed is at most about a piece ahead of
//   its passed pieces (the piece it is sending; a web seed asks for a piece or 1 MiB
//   at a time, whichever is larger), and one more where the end of the download
//   gives its piece to another source as well: it may be kWastedPieces pieces ahead,
//   and never less than kWastedBytesAtLeast.
// - The floor: the payload a seed brought over the last kWindowSeconds seconds in
//   which it owed bytes (an answer of its was outstanding), against the floor. The
//   window counts only seconds of asking: an idle seed (nothing left to ask of it)
//   and a torrent waiting in the session's queue are not judged, so every bound
//   starts when the torrent is resumed. The floor counts bytes received, not pieces
//   passed: a right seed with 4 MiB pieces behind 100 KB/s passes a piece every 42 s,
//   longer than the window, yet brings 1 MB in each window; the waste bound makes
//   sure those bytes become passed pieces. kFloorBytesPerSecond is a hundredth of
//   that seed's rate, and a seed below it would take hours for a volume of some
//   megabytes. Under the player's speed limit the floor is at most a 64th of it, so
//   that the connections sharing a low limit are not cut.
//
// The window is short so that a torrent batch of slow seeds leaves BitTorrent soon:
// the session downloads a few torrents at a time, and each batch waits out the
// window once.
#include <cstdint>
#include <deque>
#include <map>

#include "Base/qxString.h"
#include "Torrent/WebSeedProgress.h"

class WebSeedJudge {
 public:
  static constexpr std::uint32_t kWindowSeconds = 10;
  static constexpr std::int64_t kFloorBytesPerSecond = 1024;
  static constexpr std::int64_t kWastedPieces = 3;
  static constexpr std::int64_t kWastedBytesAtLeast = 1024 * 1024;

  // pieceSize: the torrent's; speedLimit: the session's download limit in bytes per
  // second (0: none).
  WebSeedJudge(std::int64_t pieceSize, std::uint32_t speedLimit);

  // Why the seed is to be dropped, from its counts now; empty while it keeps both
  // bounds. Counts from before its last Restart are not held against it.
  qx::String Judge(const qx::String& seed, const qx::ptp::WebSeedProgress& now);
  // The seed starts again (put back after it refused).
  void Restart(const qx::String& seed);

  std::int64_t Floor() const { return pvt_floor; }
  std::int64_t WasteAllowed() const { return pvt_wasteAllowed; }

 private:
  struct Sample {
    std::uint32_t owedSeconds = 0;
    std::int64_t received = 0;
  };
  struct Seen {
    qx::ptp::WebSeedProgress base;  // the counts at its start: none, or at its restart
    bool restarted = false;         // its next counts become the base
    std::deque<Sample> window;      // since its start, the oldest first
  };

  std::map<qx::String, Seen> pvt_seen;
  const std::int64_t pvt_pieceSize;
  const std::int64_t pvt_floor;
  const std::int64_t pvt_wasteAllowed;
};
