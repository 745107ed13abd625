#pragma once
// The temporary copies that a run killed in the middle of a safe save leaves
// beside the launcher's own files, and their removal at start-up.
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

// Whether the name is one a safe save of the file named fileName gives its
// temporary copy: "<file name>.<8 hexadecimal digits>.temp".
bool IsTemporaryOf(const String& name, const String& fileName);

// The paths of the files named fileName in each folder directly below folder: a
// link in place of a folder is passed over, as is a folder that cannot be listed.
std::vector<String> FilesInSubfolders(const String& folder, const String& fileName);

// Removes the temporary copies of the given files (full paths) from the files'
// folders, logging each one removed: only plain files (never a link or what it
// points to) whose names IsTemporaryOf gives. A run calls it only while it holds
// the game folder's lock, so no other launcher writes there; the preferences file
// lock is taken too, without waiting, and when another process of the user holds
// it (its save may be writing one of them right now) nothing is removed this time.
void RemoveStaleTemporaries(const std::vector<String>& paths);

// Removes the temporary copy that a killed save of the registry store leaves; the
// store does so under its own lock.
void RemoveStaleRegistryTemporary();

}  // namespace qx::utils
