#pragma once
// The file names of the update in hand, which the clearing of old update files
// spares wherever they lie. The application keeps one set for the whole process and
// hands it to every update run; the update query fills it and it is never emptied.
// Guarded by its own lock: any thread may add or ask.
#include <mutex>
#include <set>

#include "Base/qxString.h"

class ProtectedFiles {
 public:
  // Adds the path's file name (its folder is dropped; "\" and "/" both separate).
  void Protect(const qx::String& path);
  // Exact comparison with the names added so far.
  bool IsProtected(const qx::String& fileName) const;
  // The file name of a path: what follows its last "\" or "/".
  static qx::String FileNameOf(const qx::String& path);

 private:
  mutable std::mutex pvt_lock;
  std::set<qx::String> pvt_names;
};
