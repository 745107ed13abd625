#pragma once
// The file names of the update being fetched, which the clean-up of old update files
// leaves alone wherever they lie. Process-wide, kept for the whole run, any thread.
#include "Base/qxString.h"

namespace qx::actions {

// Protects the path's file name (its folder dropped).
void ProtectUpdateFile(const String& path);
// Whether the path's file name is protected (exact comparison).
bool IsUpdateFileProtected(const String& path);

}  // namespace qx::actions
