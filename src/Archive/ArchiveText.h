#pragma once
// The texts that name a package in log lines and alerts.
#include <vector>

#include "Base/qxString.h"

namespace qx::archive {

// "" for no volume; "<path>; " for one; "multivolume archive, path: <folder>, volumes:
// <name>; <name>; ..." for several, the folder being the first volume's.
String FormatVolumeList(const std::vector<String>& volumes);

// A warning "Internal extraction error: <text>".
void LogInternalError(const String& text);

// Called where the extraction finds work already done or repeated, so that the
// statistics mark their running phase interrupted. Installed once at start-up;
// must not throw.
using InterruptionObserver = void (*)();
void SetInterruptionObserver(InterruptionObserver observer);
void NotifyInterrupted();

}  // namespace qx::archive
