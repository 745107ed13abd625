/*
 * Sets two malloc thresholds through mallopt, which takes an int, so larger sizes are cut to
 * INT_MAX.
 */
#include "Platform/Memory.h"

#include <malloc.h>

#include <climits>

namespace qx::platform {

void KeepFreedMemory(std::size_t keep, std::size_t largestHeapBlock) {
  const auto clamp = [](std::size_t value) { return static_cast<int>(value > INT_MAX ? INT_MAX : value); };
  ::mallopt(M_TRIM_THRESHOLD, clamp(keep));
  ::mallopt(M_MMAP_THRESHOLD, clamp(largestHeapBlock));
}

}  // namespace qx::platform
