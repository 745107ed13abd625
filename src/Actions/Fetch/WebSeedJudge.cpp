/*
 * Remembers for each seed a base count and a short queue of samples, and turns every new set of
 * counts into an empty string or the reason to drop the seed. Restart only raises a flag, and the
 * next Judge call takes its counts as the new base. Both bounds then work on differences from that
 * base, waste first and the floor after it.
 */
#include "Actions/Fetch/WebSeedJudge.h"

#include <algorithm>

using qx::String;

// A limit of 32768 bytes a second lowers the floor to 512, and one of 65536 or more leaves it at
// 1024. Pieces of 256 KiB make 768 KiB of waste, so the 1 MiB minimum applies; pieces of 4 MiB
// allow 12 MiB.
WebSeedJudge::WebSeedJudge(std::int64_t pieceSize, std::uint32_t speedLimit)
    : pvt_pieceSize(std::max<std::int64_t>(pieceSize, 0)),
      pvt_floor(speedLimit == 0 ? kFloorBytesPerSecond
                                : std::min<std::int64_t>(kFloorBytesPerSecond, speedLimit / 64)),
      pvt_wasteAllowed(std::max(kWastedPieces * pvt_pieceSize, kWastedBytesAtLeast)) {}

void WebSeedJudge::Restart(const String& seed) {
  Seen& seen = pvt_seen[seed];
  seen.restarted = true;
  seen.window.clear();
}

String WebSeedJudge::Judge(const String& seed, const qx::ptp::WebSeedProgress& now) {
  Seen& seen = pvt_seen[seed];
  if (seen.restarted) {
    seen.restarted = false;
    // All differences below are now zero, so the first call after a restart cannot condemn the
    // seed.
    seen.base = now;
    seen.window.clear();
  }
  const std::int64_t received = now.received - seen.base.received;
  // Counts must not fall below the base, because these unsigned differences would wrap to huge
  // values.
  const std::uint64_t passed = now.passedPieces - seen.base.passedPieces;
  const std::uint32_t owed = now.owedSeconds - seen.base.owedSeconds;

  const std::int64_t verified = static_cast<std::int64_t>(passed) * pvt_pieceSize;
  if (received - verified > pvt_wasteAllowed) {
    return String::Format(L"sent %lld bytes in which %llu pieces of %lld bytes passed the hash check",
                          static_cast<long long>(received), static_cast<unsigned long long>(passed),
                          static_cast<long long>(pvt_pieceSize));
  }

  // One sample per second of asking: while the owed time stands still nothing is added, so idle
  // time cannot age the window.
  if (seen.window.empty() || seen.window.back().owedSeconds != owed) seen.window.push_back({owed, received});
  // The newest sample at least a window's seconds of asking ago is where it starts.
  while (seen.window.size() >= 2 && seen.window[1].owedSeconds + kWindowSeconds <= owed) seen.window.pop_front();
  const Sample& start = seen.window.front();
  // With samples at 0 to 11 owed seconds, the one at 0 has been dropped and the span is 1 to 11;
  // before 10 seconds there is no verdict.
  if (start.owedSeconds + kWindowSeconds > owed) return {};
  const std::uint32_t seconds = owed - start.owedSeconds;
  const std::int64_t brought = received - start.received;
  // The bound grows with the real span: at a floor of 1024, 10 seconds need 10240 bytes and 14
  // seconds need 14336.
  if (brought >= pvt_floor * seconds) return {};
  return String::Format(L"brought %lld bytes in %u seconds of asking, below the floor of %lld bytes a second",
                        static_cast<long long>(brought), seconds, static_cast<long long>(pvt_floor));
}
