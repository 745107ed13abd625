#include "Platform/Paths.h"

#include <cstdlib>
#include <cwctype>

#include "Platform/Text.h"

namespace qx::platform {
namespace {

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::wstring_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(tail[i])) != std::towlower(static_cast<wint_t>(suffix[i]))) return false;
  }
  return true;
}

}  // namespace

std::wstring NativeFileName(std::wstring_view windowsName) {
  if (EndsWithNoCase(windowsName, L".exe")) return std::wstring(windowsName.substr(0, windowsName.size() - 4));
  if (EndsWithNoCase(windowsName, L".dll"))
    return std::wstring(windowsName.substr(0, windowsName.size() - 4)) + L".so";
  return std::wstring(windowsName);
}

std::wstring GetUserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return FromSystemBytes(config);
  const char* home = std::getenv("HOME");
  return FromSystemBytes(std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.config");
}

}  // namespace qx::platform
