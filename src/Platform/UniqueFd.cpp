/*
 * Swaps the new descriptor in before closing the old one, and leaves it open when both are the
 * same number.
 */
#include "Platform/UniqueFd.h"

#include <unistd.h>

namespace qx::platform {

void UniqueFd::Reset(int fd) noexcept {
  const int old = std::exchange(pvt_fd, fd);
  if (old >= 0 && old != fd) ::close(old);
}

}  // namespace qx::platform
