/*
 * Reads the calendar and boot clocks and sleeps. Replacements for the tick source and the sleep
 * sit in one shared object under a lock; the real functions serve when they are empty. The 32-bit
 * and seconds counts derive from GetTickCount64, so a replaced source reaches them too.
 */
#include "Platform/Time.h"

#include <time.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace qx::platform {
namespace {

struct Overrides {
  std::mutex lock;
  std::function<std::uint64_t()> ticks;
  std::function<void(std::uint32_t)> sleep;
};

Overrides& TheOverrides() {
  static Overrides overrides;
  return overrides;
}

std::uint64_t RealTicks() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // 12 s and 345678901 ns give 12345 ms.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

LocalTime GetLocalTime() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::int64_t GetUnixTime() { return static_cast<std::int64_t>(time(nullptr)); }

std::uint64_t GetTickCount64() {
  Overrides& o = TheOverrides();
  std::function<std::uint64_t()> source;
  {
    std::lock_guard guard(o.lock);
    // Copied under the lock and called after it is released, so the source may itself call these
    // functions without deadlock.
    source = o.ticks;
  }
  return source ? source() : RealTicks();
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

// After 4294967 the next value is 0, so a plain comparison of two readings fails across the wrap.
std::uint32_t GetTickSeconds() { return GetTickCount() / 1000u; }

void Sleep(std::uint32_t milliseconds) {
  Overrides& o = TheOverrides();
  std::function<void(std::uint32_t)> sleeper;
  {
    std::lock_guard guard(o.lock);
    sleeper = o.sleep;
  }
  if (sleeper) {
    sleeper(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void SetTickSourceForTesting(std::function<std::uint64_t()> source) {
  std::lock_guard guard(TheOverrides().lock);
  TheOverrides().ticks = std::move(source);
}

void SetSleepForTesting(std::function<void(std::uint32_t)> sleeper) {
  std::lock_guard guard(TheOverrides().lock);
  TheOverrides().sleep = std::move(sleeper);
}

}  // namespace qx::platform
