// Settling the interface language against the supported languages, the
// localized resources and the user's locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Config/qxLauncherInfo.h"
#include "Config/qxLocalizedResources.h"
#include "PreferencesTestSupport.h"

namespace {

using qx::String;
using NameList = qx::utils::LauncherInfo::StringList;

}  // namespace

namespace {

// These tests change LC_ALL for the whole process. The fixture saves the value and puts it back,
// or later tests would run under a foreign locale.
class FilterLangsTest : public qx::test::PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    const char* locale = std::getenv("LC_ALL");
    // The text is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable did not exist, which is not the same as an empty value, so
    // TearDown has to remove it in that case.
    pvt_locale = locale ? std::optional<std::string>(locale) : std::nullopt;
  }
  void TearDown() override {
    if (pvt_locale) {
      ::setenv("LC_ALL", pvt_locale->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
    PreferencesTest::TearDown();
  }
  // Gives three parts version 3, so that a test can see which versions FilterLangs discards.
  void Set(const wchar_t* lang, NameList langs) {
    auto prefs = Prefs();
    prefs->SetLang(lang);
    prefs->GetSupportedLangs() = std::move(langs);
    for (const wchar_t* part : {L"content", L"locale", L"client"}) prefs->SetValue(part, L"3");
  }

 private:
  std::optional<std::string> pvt_locale;
};

// ru is still listed once xx is gone, so neither the language nor the part versions change.
TEST_F(FilterLangsTest, UnknownCodesAreDroppedAndAListedLangStays) {
  Set(L"ru", {L"en", L"xx", L"ru"});
  Prefs()->FilterLangs(InfoPath());
  EXPECT_EQ(Prefs()->GetSupportedLangs(), (NameList{L"en", L"ru"}));
  EXPECT_EQ(Prefs()->GetLang(), L"ru");
  EXPECT_EQ(Prefs()->GetValue(L"content"), L"3");
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{
                            L"Update localizations...",
                            String::Format(L"Value(s) 'xx' in tag /info/supported_content_langs of %s unknown", InfoPath()),
                        }));
}

// With de missing from the list, the front entry en takes its place.
TEST_F(FilterLangsTest, AnUnlistedLangBecomesTheFirstListedOne) {
  Set(L"de", {L"en", L"ru"});
  Prefs()->FilterLangs(InfoPath());
  EXPECT_EQ(Prefs()->GetLang(), L"en");
  EXPECT_EQ(log.Count(1, L"Value 'de' of content_lang is not found in supported langs"), 1u);
  // Language-dependent parts are fetched again; the others keep their versions.
  EXPECT_EQ(Prefs()->GetValue(L"content"), L"unknown");
  EXPECT_EQ(Prefs()->GetValue(L"locale"), L"unknown");
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"3");
}

// The list is filled with every known language, and the chosen one is moved to the front. Codes
// without a match, such as xx or C, end on en.
TEST_F(FilterLangsTest, WithoutAListTheUserLocaleDecides) {
  const std::vector<String> all = qx::utils::LocalizedResources::Instance().GetLanguageCodes();
  const struct {
    const char* locale;
    const wchar_t* lang;
  } cases[] = {
      {"pt_BR.UTF-8", L"pt"},     // the bare language comes first
      {"es_AR.UTF-8", L"es"},
      {"ab_GE", L"ru"},           // a sub-language of another language
      {"xx_YY.UTF-8", L"en"},
      {"C", L"en"},
  };
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    // FilterLangs fills the empty list, so each row has to clear it again or the next locale would
    // not be consulted.
    Set(L"unknown", {});
    log.Clear();
    Prefs()->FilterLangs(InfoPath());
    EXPECT_EQ(Prefs()->GetLang(), c.lang) << c.locale;
    const NameList langs = Prefs()->GetSupportedLangs();
    ASSERT_EQ(langs.size(), all.size()) << c.locale;
    EXPECT_EQ(langs.front(), c.lang) << c.locale;
    // There was no list for the language to be missing from, so no warning is due.
    EXPECT_EQ(log.Count(1, L"content_lang"), 0u) << c.locale;
  }
}

TEST_F(FilterLangsTest, ListedLangIsExact) {
  Set(L"en", {L"en", L"de"});
  auto prefs = Prefs();
  EXPECT_TRUE(prefs->IsListedLang(L"en"));
  EXPECT_FALSE(prefs->IsListedLang(L"EN"));
  EXPECT_FALSE(prefs->IsListedLang(L""));
  // A null pointer is a valid argument and counts as not listed.
  EXPECT_FALSE(prefs->IsListedLang(nullptr));
}

}  // namespace
