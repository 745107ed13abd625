/*
 * Picks a private folder for the current user and builds file paths in it from object names.
 * RuntimeObjectPath calls RuntimeFolder anew each time, which creates and checks the folder, so a
 * path is returned only after those checks passed.
 */
#include "Platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// Creates the folder when missing and checks that it is ours alone.
bool MakeSafeFolder(const std::string& path) {
  // An existing folder is accepted here because its type, owner and mode are checked below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st {};
  // lstat does not follow a link, so a link in the folder's place fails the directory test.
  if (::lstat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path is ignored; if this base or its subfolder fails a check, the folder under /tmp
  // is tried.
  if (runtime && *runtime == '/') {
    struct stat st {};
    const std::string base = runtime;
    if (::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      const std::string folder = base + "/altv-launcher";
      if (MakeSafeFolder(folder)) return folder;
    }
  }
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "/tmp/altv-launcher-%u", static_cast<unsigned>(::geteuid()));
  return MakeSafeFolder(fallback) ? std::string(fallback) : std::string();
}

std::string RuntimeObjectPath(const std::wstring& name, const char* suffix) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  std::string escaped;
  // "%" is itself escaped, so "a/b" becomes "a%2Fb" while a literal "a%2Fb" becomes "a%252Fb".
  for (const unsigned char c : ToSystemBytes(name)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (plain) {
      escaped.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  // A name of only dots would name the folder itself or its parent.
  if (escaped.find_first_not_of('.') == std::string::npos) escaped = "%" + escaped;
  return folder + "/" + escaped + suffix;
}

}  // namespace qx::platform
