#pragma once
// What the sources of the integrity action share among themselves.
#include <cstdint>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

namespace integrity {

// "%s: %s" of the exception's name and detail.
void LogAlertException(std::int32_t level, const qx::Exception& error);
// "%s %s" of "INTEGRITY_TARGET_CLIENT" and the state text.
qx::String StatusText(const wchar_t* stateId);
// The part's installed version in the preferences.
qx::String InstalledVersion(const qx::String& part);

}  // namespace integrity
