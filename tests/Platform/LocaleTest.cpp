/*
 * Sets the three locale variables to each combination in a table and compares the language and
 * country read from them. The process environment is changed directly, so the old values are saved
 * first and put back at the end.
 */
#include "Platform/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using qx::platform::GetUserLocale;

TEST(LocaleTest, LanguageAndCountryFromTheEnvironment) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Keeps copies, since setenv may invalidate the pointers getenv returned. An empty optional
  // means the variable was not set.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  // The first variable that is set and not empty decides, in the order of names: an empty LC_ALL
  // falls through to LANG. Letter case is normalised, so RU gives ru, and the digits in es_419
  // yield no country.
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    std::optional<std::wstring> language;
    std::optional<std::wstring> country;
  } cases[] = {
      {"pt_BR.UTF-8", "de_DE", "fr_FR", L"pt", L"BR"},
      {nullptr, "de_AT@euro", "fr_FR", L"de", L"AT"},
      {nullptr, nullptr, "RU", L"ru", std::nullopt},
      {nullptr, nullptr, "C", std::nullopt, std::nullopt},
      {nullptr, nullptr, "POSIX", std::nullopt, std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
      {"", nullptr, "es_419.UTF-8", L"es", std::nullopt},
      {"1234", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        ::setenv(names[i], values[i], 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    const auto locale = GetUserLocale();
    EXPECT_EQ(locale.language, c.language) << (c.lang ? c.lang : "-");
    EXPECT_EQ(locale.country, c.country) << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
