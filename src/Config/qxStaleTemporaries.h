#pragma once
// The temporary copies that a run killed in the middle of a safe save leaves
// beside the launcher's own files, and their removal at start-up.
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

// Whether the name is one a safe save of the file named fileName gives its
// temporary copy: "<file name>.<8 hexadecimal digits>.temp".
bool IsTemporaryOf(const String& name, const String& fileName);

// Removes the temporary copies of the given files (full paths) from the files'
// folders, logging each one removed: only plain files (never a link or what it
// points to) whose names IsTemporaryOf gives. The files are those saved under the
// preferences file lock; it is taken without waiting, and when another process
// holds it (its save may be writing one of them right now) nothing is removed this
// time. The temporary copy the registry store leaves is removed by the store under
// its own lock.
void RemoveStaleTemporaries(const std::vector<String>& paths);

}  // namespace qx::utils
