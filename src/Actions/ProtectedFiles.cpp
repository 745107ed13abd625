/*
 * Collects bare file names in one mutex-guarded set and answers whether a name is in it. Protect
 * strips the folder itself, while IsProtected expects a name already stripped.
 */
#include "Actions/ProtectedFiles.h"

#include <mutex>
#include <set>

namespace {

struct ProtectedSet {
  std::mutex lock;
  std::set<qx::String> names;
};

ProtectedSet& Set() {
  static ProtectedSet set;
  return set;
}

}  // namespace

qx::String ProtectedFiles::FileNameOf(const qx::String& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : qx::String(path.substr(slash + 1));
}

void ProtectedFiles::Protect(const qx::String& path) {
  const qx::String name = FileNameOf(path);
  // A path ending in a separator, such as "a\b\", has no file name and adds nothing.
  if (name.empty()) return;
  ProtectedSet& set = Set();
  std::lock_guard guard(set.lock);
  set.names.insert(name);
}

bool ProtectedFiles::IsProtected(const qx::String& fileName) {
  ProtectedSet& set = Set();
  std::lock_guard guard(set.lock);
  return set.names.count(fileName) != 0;
}
