/*
 * Settles the interface language through the list of supported languages inside pvt_info.
 * Filtering has to run first: the check that follows tests lang against the filtered list, and the
 * locale step moves its choice to the front of it. The steps lock separately, so the preferences
 * lock is released between them.
 */
#include "Config/qxLanguageSettler.h"

#include <set>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Platform/Locale.h"

namespace qx::utils {
namespace {

constexpr const wchar_t* kUnknownValue = L"unknown";

}  // namespace

void LanguageSettler::Settle(const String& path) {
  Log(LOG_INFO, L"Update localizations...");
  const String first = pvt_FilterSupported(path);
  if (!pvt_NeedsNewLang()) return;
  // An empty first means that no listed language survived and the list was refilled from the
  // resources, so its order expresses no preference and the locale decides.
  pvt_Apply(first.empty() ? pvt_LangOfLocale() : first);
}

String LanguageSettler::pvt_FilterSupported(const String& path) {
  const LocalizedResources& resources = LocalizedResources::Instance();
  auto lock = LauncherInfoSingle::GetLocked();
  LauncherInfo::StringList& langs = pvt_info.GetSupportedLangs();
  std::set<String> unknown;
  // erase returns the next position, so the iterator is advanced only for a code that is kept. The
  // set names a repeated unknown code once in the warning.
  for (auto it = langs.begin(); it != langs.end();) {
    if (resources.HasLanguage(*it)) {
      ++it;
    } else {
      unknown.insert(*it);
      it = langs.erase(it);
    }
  }
  if (!unknown.empty()) {
    String names;
    for (const String& code : unknown) names += (names.empty() ? L"" : L", ") + code;
    Log(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_content_langs of %s unknown", names, path));
  }
  if (!langs.empty()) return langs.front();
  for (const String& code : resources.GetLanguageCodes()) langs.push_back(code);
  return String();
}

bool LanguageSettler::pvt_NeedsNewLang() {
  // Copied out of the locked block so that the warning below is logged after the lock is released.
  String lang;
  {
    auto lock = LauncherInfoSingle::GetLocked();
    lang = pvt_info.GetLang();
    if (!lang.empty() && lang != kUnknownValue && pvt_info.IsListedLang(lang)) return false;
  }
  if (!lang.empty() && lang != kUnknownValue) {
    Log(LOG_WARNING, String::Format(L"Value '%s' of content_lang is not found in supported langs", lang));
  }
  return true;
}

String LanguageSettler::pvt_LangOfLocale() {
  const LocalizedResources& resources = LocalizedResources::Instance();
  const platform::UserLocale locale = platform::GetUserLocale();
  const String language = locale.language ? String(*locale.language) : String(L"en");
  // Language "de" with country "AT" makes the candidates "de", "de-AT" and "en", tried in that
  // order. Without a country the second merely repeats the first.
  const String country = locale.country ? String::Format(L"%s-%s", language, *locale.country) : language;
  const LocalizedResources::Language* found = nullptr;
  for (const String& candidate : {language, country, String(L"en")}) {
    found = resources.FindSubLanguage(candidate);
    if (found) break;
  }
  if (!found) QX_THROW_USR(L"Inner error!");
  const String chosen = found->code;
  auto lock = LauncherInfoSingle::GetLocked();
  // Removed before being put in front, so that the code is not listed twice.
  pvt_info.GetSupportedLangs().remove(chosen);
  pvt_info.GetSupportedLangs().push_front(chosen);
  return chosen;
}

// Runs only when lang is replaced; a language that is kept leaves the values of the
// language-dependent parts as they are.
void LanguageSettler::pvt_Apply(const String& lang) {
  const Content::StringList parts = Content::GetLangDependentParts();
  auto lock = LauncherInfoSingle::GetLocked();
  pvt_info.SetLang(lang);
  // Language-dependent parts are fetched again in the new language.
  for (const String& part : parts) pvt_info.SetValue(part, kUnknownValue);
}

}  // namespace qx::utils
