#pragma once
// Clocks and sleeping. The tick count counts milliseconds since boot including
// suspend (CLOCK_BOOTTIME), as the Windows tick count does. Tests may replace the
// tick source and the sleep function so that waits take no real time.
#include <cstdint>
#include <functional>

namespace qx::platform {

struct LocalTime {
  int year = 0;    // four digits
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

// The current local calendar time.
LocalTime GetLocalTime();
// The current calendar time as seconds since 1970 (UTC).
std::int64_t GetUnixTime();

// Milliseconds since boot: the 32-bit form wraps after 49.7 days.
std::uint32_t GetTickCount();
std::uint64_t GetTickCount64();
// The tick count in whole seconds; wraps with the 32-bit tick count.
std::uint32_t GetTickSeconds();

// Blocks the calling thread for the given milliseconds.
void Sleep(std::uint32_t milliseconds);

// Test seams: an empty function restores the real one.
void SetTickSourceForTesting(std::function<std::uint64_t()> source);
void SetSleepForTesting(std::function<void(std::uint32_t)> sleeper);

}  // namespace qx::platform
