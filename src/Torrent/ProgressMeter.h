#pragma once
// What the progress bar shows of a running download: the percentage, the amounts
// done and expected, the speed as the mean of the last ten one-second samples, and
// a time-left text. A plain value owned by one thread; it takes no lock.
#include <array>
#include <cstdint>

#include "Base/qxString.h"

class ProgressMeter {
 public:
  static constexpr std::size_t kSamples = 10;

  ProgressMeter() { Reset(); }

  void Reset();
  void SetTotal(std::uint64_t bytes) { pvt_total = bytes; }
  void AddTotal(std::uint64_t bytes) { pvt_total += bytes; }
  void SetDone(std::uint64_t bytes) { pvt_done = bytes; }
  void SetTransferred(std::uint64_t bytes) { pvt_transferred = bytes; }
  void ResetTransferred() { pvt_transferred = 0; }

  // At least a second since the last sample.
  bool IsSampleDue() const;
  // Adds the bytes per second since the last sample; nothing within the same second.
  void AddSample();
  std::uint64_t GetSpeed() const { return pvt_speed; }
  // Done as a whole percentage of the total; 0 while no total is known.
  std::int32_t GetPercent() const;

  // "UPDATE_PROGRESS_STATS" with done and total in MiB.
  qx::String FormatStats() const;
  // "UPDATE_PROGRESS_SPEED_KBS" below 1 MiB/s, else "UPDATE_PROGRESS_SPEED_MBS".
  qx::String FormatSpeed() const;
  // "UPDATE_PROGRESS_TIMER" with the seconds left of the bound since Reset (never below 0).
  qx::String FormatTimeLeft(std::int32_t boundSeconds) const;

 private:
  // Seconds from then to now on the tick count in seconds, which may wrap.
  static std::uint32_t pvt_secondsSince(std::uint32_t then);

  std::uint64_t pvt_total = 0;
  std::uint64_t pvt_done = 0;
  std::uint64_t pvt_transferred = 0;
  std::uint64_t pvt_transferredAtSample = 0;
  std::uint32_t pvt_started = 0;
  std::uint32_t pvt_lastSample = 0;
  std::uint64_t pvt_speed = 0;
  std::array<std::int32_t, kSamples> pvt_samples{};
};
