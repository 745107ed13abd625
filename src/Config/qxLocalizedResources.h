#pragma once
// The texts the player sees, looked up by id for a language with a fallback
// language, and the path of each language's page; filled once from
// launcher_res.xml at start-up and only read afterwards (by any thread).
#include <map>
#include <memory>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class LocalizedResources {
 public:
  class Language {
   public:
    Language(const wchar_t* code, const wchar_t* page);

    String code;
    String page;  // relative to the product's localized page folder; may be empty
    std::map<String, String> texts;
  };

  LocalizedResources() = default;
  LocalizedResources(const LocalizedResources&) = delete;
  LocalizedResources& operator=(const LocalizedResources&) = delete;

  // The process-wide object, built on the first call.
  static LocalizedResources& Instance();

  // Loads launcher_res.xml from a res:// URL or a file path. 1 when the whole
  // file was read, 0 after a failure (what was read before it stays). The
  // flag is accepted and ignored.
  int LoadFromUrl(const wchar_t* url, bool flag = false);

  // The text of the id in the language, else in the language the fallback
  // sub-language code leads to, else the id argument itself. A stored text
  // stays valid for the life of the object.
  const wchar_t* GetText(const wchar_t* id, const wchar_t* lang, const wchar_t* fallback) const;
  bool ContainsText(const wchar_t* id, const wchar_t* lang, const wchar_t* fallback) const;
  // The page path of the language, else of the fallback's language; null when neither has one.
  const wchar_t* GetHtml(const wchar_t* lang, const wchar_t* fallback) const;

  Language* FindLanguage(const wchar_t* code) const;
  Language* FindSubLanguage(const wchar_t* code) const;
  bool HasLanguage(const wchar_t* code) const;
  // Every language code, in code order.
  std::vector<String> GetLanguageCodes() const;

 private:
  const String* pvt_FindText(const wchar_t* id, const wchar_t* lang, const wchar_t* fallback) const;
  void pvt_Load(const wchar_t* url);
  void pvt_DropMismatchedTranslations();

  std::map<String, std::unique_ptr<Language>> pvt_languages;
  std::map<String, Language*> pvt_subLanguages;
};

}  // namespace qx::utils
