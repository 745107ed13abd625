#pragma once
// The file names of the update in hand, which the clearing of old update files
// spares wherever they lie. One set for the whole process, guarded by its own
// lock; the update query fills it and it is never emptied during a run.
#include "Base/qxString.h"

class ProtectedFiles {
 public:
  // Adds the path's file name (its folder is dropped; "\" and "/" both separate).
  static void Protect(const qx::String& path);
  // Exact comparison with the names added so far.
  static bool IsProtected(const qx::String& fileName);
  // The file name of a path: what follows its last "\" or "/".
  static qx::String FileNameOf(const qx::String& path);
};
