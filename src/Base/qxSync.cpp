#include "Base/qxSync.h"

#include "Platform/Time.h"

namespace qx::utils {

std::uint32_t StopWatch::TickDifference(std::uint32_t start, std::uint32_t now) {
  // After a wrap the difference is one short of the modular one; stored
  // statistics were measured this way, so it stays.
  return now >= start ? now - start : (0xFFFFFFFFu - start) + now;
}

void StopWatch::Start() {
  pvt_elapsed = 0;
  pvt_startTick = platform::GetTickCount();
  pvt_running = true;
}

void StopWatch::Stop() {
  if (pvt_running) {
    pvt_running = false;
    pvt_elapsed = TickDifference(pvt_startTick, platform::GetTickCount());
    pvt_startTick = 0;
  } else {
    pvt_elapsed = 0;
  }
}

std::uint32_t StopWatch::GetSeconds() const {
  if (pvt_running) return TickDifference(pvt_startTick, platform::GetTickCount()) / 1000u;
  return pvt_elapsed / 1000u;
}

}  // namespace qx::utils
