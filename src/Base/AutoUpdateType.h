#pragma once
// The automatic-update type of the preferences: 0 default (disabled), 1 disabled,
// 2 install, 3 check; 4 stands for an invalid value.
#include <cstdint>

#include "Base/qxString.h"

// "install(2)" and the like.
qx::String AutoUpdateTypeToString(std::uint32_t type);
// 1 for 0, the value for 1 to 3, 4 for anything above.
std::int32_t ClampAutoUpdateType(std::uint32_t value);
