#pragma once
// The user's locale, as the locale variables of the environment name it
// (LC_ALL, then LC_MESSAGES, then LANG; "pt_BR.UTF-8" is language pt, country BR).
#include <optional>
#include <string>

namespace qx::platform {

struct UserLocale {
  std::optional<std::wstring> language;  // ISO 639 code, lower case
  std::optional<std::wstring> country;   // ISO 3166 code, upper case
};

// Nothing is known for an unset locale and for "C" and "POSIX".
UserLocale GetUserLocale();

}  // namespace qx::platform
