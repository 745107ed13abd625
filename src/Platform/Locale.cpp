/*
 * Takes the first non-empty locale variable, cuts off encoding and modifier, and splits the rest
 * into language and country.
 */
#include "Platform/Locale.h"

#include <cctype>
#include <cstdlib>

#include "Platform/Text.h"

namespace qx::platform {
namespace {

std::string LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return std::string();
}

bool Letters(const std::string& text) {
  if (text.size() < 2 || text.size() > 3) return false;
  for (char c : text) {
    // The cast matters: isalpha is undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

UserLocale GetUserLocale() {
  std::string name = LocaleName();
  name = name.substr(0, name.find_first_of(".@"));
  UserLocale locale;
  if (name.empty() || name == "C" || name == "POSIX") return locale;
  const std::size_t cut = name.find('_');
  // Without an underscore cut is npos and the whole name is the language.
  const std::string language = name.substr(0, cut);
  if (!Letters(language)) return locale;
  std::wstring lower = FromUtf8(language);
  ToLowerInPlace(lower);
  locale.language = lower;
  // A bad country costs only itself: "es_419" still gives language es.
  if (cut != std::string::npos && Letters(name.substr(cut + 1))) {
    std::wstring upper = FromUtf8(name.substr(cut + 1));
    ToUpperInPlace(upper);
    locale.country = upper;
  }
  return locale;
}

}  // namespace qx::platform
