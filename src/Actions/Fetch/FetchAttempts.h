#pragma once
// The attempts at one file: how many there may be, and the pause after each
// failure, which doubles from the first one so that a short blip of the network is
// waited out. A plain value owned by one thread.
#include <chrono>
#include <cstdint>

class FetchAttempts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FetchAttempts(std::int32_t attempts = 1, std::chrono::milliseconds firstPause = {});

  // Counts an attempt that starts now; its number, from 1.
  std::int32_t Begin();
  // The attempt failed: true when another may follow, after the pause.
  bool Fail();
  // A pause after a failed attempt is still running.
  bool IsPausing() const;
  // When the pause after the last failure ends; the clock's epoch before any failure.
  Clock::time_point ResumeAt() const { return pvt_resumeAt; }
  std::int32_t Left() const { return pvt_left; }
  // All attempts again, as for a new file.
  void Reset();

  // The pause after so many failed attempts in a row: the first pause, doubled
  // for each failure after the first, up to the attempts there are.
  std::chrono::milliseconds PauseAfter(std::int32_t failures) const;

 private:
  std::int32_t pvt_attempts;
  std::chrono::milliseconds pvt_firstPause;
  std::int32_t pvt_left;
  std::int32_t pvt_failures = 0;
  Clock::time_point pvt_resumeAt{};
};
