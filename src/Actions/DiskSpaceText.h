#pragma once
// The page's text for a disk without room for the update.
#include <cstdint>

#include "Base/qxString.h"

namespace qx::actions {

// "APP_ERROR_DISK_FULL1" with the disk; when the amount is known, followed by the
// line that says how much is needed, in KB, MB or GB.
String NotEnoughSpaceText(const String& disk, std::uint64_t needed);

}  // namespace qx::actions
