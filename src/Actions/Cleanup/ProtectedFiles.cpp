/*
 * Keeps a locked set of bare file names that a clearing asks before it queues a file.
 */
#include "Actions/Cleanup/ProtectedFiles.h"

qx::String ProtectedFiles::FileNameOf(const qx::String& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  // "a\b/c.dat" gives "c.dat"; a path ending in a separator gives an empty name, which Protect
  // ignores.
  return slash == std::wstring::npos ? path : qx::String(path.substr(slash + 1));
}

void ProtectedFiles::Protect(const qx::String& path) {
  qx::String name = FileNameOf(path);
  if (name.empty()) return;
  std::lock_guard guard(pvt_lock);
  pvt_names.insert(std::move(name));
}

bool ProtectedFiles::IsProtected(const qx::String& fileName) const {
  std::lock_guard guard(pvt_lock);
  return pvt_names.count(fileName) != 0;
}
