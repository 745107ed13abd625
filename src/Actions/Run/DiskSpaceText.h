#pragma once
// A disk without room for the update: the failures that say so, and the page's text.
#include <cstdint>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

namespace qx::actions {

// A file's error or a torrent's that says its disk is full (or its file size limit reached).
bool IsDiskFullFailure(const Alert& failure);

// "APP_ERROR_DISK_FULL1" with the disk; when the amount is known, followed by the
// line that says how much is needed, in KB, MB or GB.
String NotEnoughSpaceText(const String& disk, std::uint64_t needed);

}  // namespace qx::actions
