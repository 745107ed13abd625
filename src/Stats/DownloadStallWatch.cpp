/*
 * Adds up the seconds between successive slow polls until they make a stall; a fast poll or too
 * wide a gap clears the sum.
 */
#include "Stats/DownloadStallWatch.h"

namespace {

// A stall counts only over polls less than this many seconds apart.
constexpr std::uint32_t kPollGap = 3;
constexpr std::uint32_t kStallSeconds = 300;
constexpr std::uint32_t kStallRate = 2;

}  // namespace

bool DownloadStallWatch::Poll(std::uint32_t rate) {
  if (rate < kStallRate) {
    if (!pvt_watch.IsRunning()) {
      pvt_watch.Start();
      return false;
    }
    pvt_watch.Stop();
    const std::uint32_t seconds = pvt_watch.GetSeconds();
    // Gaps of 2 s reach 300 at the 150th. A gap of 3 s falls through to the clearing below and
    // leaves the watch stopped, so the next slow poll only starts it.
    if (seconds < kPollGap) {
      pvt_seconds += seconds;
      pvt_watch.Start();
      if (pvt_seconds < kStallSeconds) return false;
      pvt_watch.Stop();
      pvt_seconds = 0;
      return true;
    }
  } else if (pvt_watch.IsRunning()) {
    pvt_watch.Stop();
  }
  pvt_seconds = 0;
  return false;
}

void DownloadStallWatch::Reset() {
  pvt_watch = qx::utils::StopWatch();
  pvt_seconds = 0;
}
