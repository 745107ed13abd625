#pragma once
// Checks for relative paths that arrive from outside (service files, update
// answers, archive entries) before they are joined to a folder of ours.
#include "Base/qxString.h"

namespace qx::utils {

// Turns "\" into "/" and accepts only a path that stays below the folder it is
// joined to: not empty, not absolute, no drive letter ("C:"), no ".."
// component, no NUL, and not the folder itself ("." or "./").
bool NormaliseRelativePath(String& path);

// Whether folder/relative, with every symbolic link along it resolved (the
// last component too), lies strictly inside the folder. False when the folder
// cannot be resolved.
bool IsInsideFolder(const String& folder, const String& relative);

// Whether the entry at the absolute path lies strictly inside the folder: the
// links of the folders along the path are resolved, the entry itself is taken
// as it stands (a link is the link, never its target). Deletions ask this
// before they touch the entry.
bool IsEntryInsideFolder(const String& folder, const String& path);

}  // namespace qx::utils
