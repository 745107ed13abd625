#pragma once
// The localized texts of the game contents: a text id is searched from the most
// specific form "<prefix>_<A>_<B>_<C>" (parts upper-cased) down to "<prefix>_<A>",
// in the given language, else the current one, or in "en".
#include <vector>

#include "Base/qxString.h"

namespace qx {

class Content;

class ContentTexts {
 public:
  // The product code that stands as the middle part of every id.
  static constexpr const wchar_t* kProductCode = L"altv";
  static constexpr const wchar_t* kShortName = L"CONTENT_TARGET_SHORTNAME";

  // The most specific id the texts hold; empty when none.
  static String FindTextKey(const wchar_t* prefix, const std::vector<String>& parts);
  static String FindTextKey(const wchar_t* prefix, const std::vector<String>& parts, const String& lang);
  // The text of the id found for a target and a chain or entry name; empty when none.
  static String Lookup(const wchar_t* prefix, const String& target, const String& name);
  // Localized names (owned by the localized resources); null when no id exists.
  // The forms without a content ask the process's preferences' one; the forms with
  // a language look in that language (the language of the preferences that hold the
  // content), the others in the current one.
  static const wchar_t* GetChainTargetText(const String& chain);
  static const wchar_t* GetChainTargetText(const Content& content, const String& chain);
  static const wchar_t* GetChainTargetText(const Content& content, const String& chain, const String& lang);
  static const wchar_t* GetPartText(const String& part);
  static const wchar_t* GetPartText(const Content& content, const String& part);
  static const wchar_t* GetPartText(const Content& content, const String& part, const String& lang);
  // The caption of a part, else of the target of a supported chain; empty when neither has one.
  static String GetSelectedChainText(const String& name);
  static String GetSelectedChainText(const Content& content, const String& name);
  static String GetSelectedChainText(const Content& content, const String& name, const String& lang);

 private:
  static const wchar_t* pvt_TextOf(const String& id, const String& lang);
};

}  // namespace qx
