#pragma once
// What the sources of the integrity action share among themselves.
#include <cstdint>
#include <functional>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

class StatisticsCollector;

namespace integrity {

// Under the collector's lock; statistics never stop the check. Never called with
// the preferences lock held, which comes after the collector's.
void WithCollector(const std::function<void(StatisticsCollector&)>& call);
// "%s: %s" of the exception's name and detail.
void LogAlertException(std::int32_t level, const qx::Exception& error);
// "%s %s" of "INTEGRITY_TARGET_CLIENT" and the state text.
qx::String StatusText(const wchar_t* stateId);
// The part's installed version in the preferences.
qx::String InstalledVersion(const qx::String& part);

}  // namespace integrity
