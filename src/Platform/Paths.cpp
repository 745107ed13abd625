/*
 * Turns Windows program file names into their Linux form and works out where the user's
 * configuration lives. The folder search goes from XDG_CONFIG_HOME to HOME to the password
 * database, and a source counts only when it holds an absolute path, so a relative or unset value
 * falls through to the next one.
 */
#include "Platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "Platform/Text.h"

namespace qx::platform {
namespace {

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
  // Without this check the subtraction below would wrap around, and substr would throw for a text
  // shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  const std::wstring_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(tail[i])) != std::towlower(static_cast<wint_t>(suffix[i]))) return false;
  }
  return true;
}

std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value == '/' ? std::string(value) : std::string();
}

// The home folder the password database records for the user this process acts as.
std::string PasswordDatabaseHome() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit; from 4096 bytes the buffer doubles up to 1 MiB, after
    // which the error gives an empty result.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::string();
    return found->pw_dir;
  }
}

}  // namespace

std::wstring NativeFileName(std::wstring_view windowsName) {
  if (EndsWithNoCase(windowsName, L".exe")) return std::wstring(windowsName.substr(0, windowsName.size() - 4));
  if (EndsWithNoCase(windowsName, L".dll"))
    return std::wstring(windowsName.substr(0, windowsName.size() - 4)) + L".so";
  return std::wstring(windowsName);
}

std::wstring GetUserConfigFolder() {
  const std::string config = AbsoluteVariable("XDG_CONFIG_HOME");
  if (!config.empty()) return FromSystemBytes(config);
  std::string home = AbsoluteVariable("HOME");
  if (home.empty()) home = PasswordDatabaseHome();
  if (home.empty()) return std::wstring();
  // Dropping a trailing slash makes "/home/u/" give "/home/u/.config", and a home of "/" give
  // "/.config".
  if (home.back() == '/') home.pop_back();
  return FromSystemBytes(home + "/.config");
}

}  // namespace qx::platform
