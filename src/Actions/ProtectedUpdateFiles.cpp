/*
 * Keeps a mutex-guarded, process-wide set of file names. Adding and asking both reduce the path to
 * its name first, so protecting "a/x.bin" also protects "b\x.bin".
 */
#include "Actions/ProtectedUpdateFiles.h"

#include <mutex>
#include <set>

namespace qx::actions {
namespace {

struct ProtectedNames {
  std::mutex lock;
  std::set<String> names;
};

ProtectedNames& Names() {
  static ProtectedNames names;
  return names;
}

String FileNameOf(const String& path) {
  // Both separators end a folder: the paths may come in either form.
  const auto slash = path.find_last_of(L"/\\");
  // Without a separator the whole path is the name; the test also keeps npos out of the addition.
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

}  // namespace

void ProtectUpdateFile(const String& path) {
  ProtectedNames& names = Names();
  std::lock_guard guard(names.lock);
  names.names.insert(FileNameOf(path));
}

bool IsUpdateFileProtected(const String& path) {
  ProtectedNames& names = Names();
  std::lock_guard guard(names.lock);
  return names.names.count(FileNameOf(path)) != 0;
}

}  // namespace qx::actions
