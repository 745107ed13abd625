/*
 * Turns the localization document into a text table per language and answers lookups from those
 * tables. Loading reads the languages first and the strings second, because a string reaches its
 * language through a sub-language code. A last pass removes translations whose format arguments
 * differ from the English ones. The language map owns the objects and the sub-language map only
 * points into it, so a language must stay in place once it is registered.
 */
#include "Config/qxLocalizedResources.h"

#include <pugixml.hpp>
#include <list>
#include <string>
#include <vector>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxSplitText.h"
#include "Config/qxDocumentBytes.h"
#include "Config/qxLauncherInfoValues.h"
#include "Config/qxXmlDepth.h"

namespace qx::utils {
namespace {

constexpr const wchar_t* kInnerErrorText = L"Inner error!";
constexpr const wchar_t* kReferenceLanguage = L"en";

// The element's text content (every text and CDATA piece below it), trimmed.
String NodeText(const pugi::xml_node& node) {
  String value;
  GetXmlNodeText(node, value);
  return value;
}

// A missing element throws, so one incomplete item ends the load at that point.
pugi::xml_node RequiredChild(const pugi::xml_node& parent, const char* name) {
  const pugi::xml_node child = parent.child(name);
  if (!child) QX_THROW_USR(kInnerErrorText);
  return child;
}

// An attribute that is present but empty passes here; the callers reject the empty string
// themselves.
String AttributeText(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) QX_THROW_USR(kInnerErrorText);
  return String(attribute.value());
}

}  // namespace

LocalizedResources::Language::Language(const wchar_t* code_, const wchar_t* page_) : code(code_), page(page_) {}

LocalizedResources& LocalizedResources::Instance() {
  // C++ initialises a local static once even when several threads make the first call together.
  static LocalizedResources instance;
  return instance;
}

int LocalizedResources::LoadFromUrl(const wchar_t* url, bool /*flag*/) {
  int result = 0;
  try {
    pvt_Load(url);
    result = 1;
  } catch (const Exception&) {
  } catch (const std::exception&) {
  }
  // Runs after a failed load too, because texts stored before the failure stay open to lookups and
  // must also match the English arguments.
  pvt_DropMismatchedTranslations();
  return result;
}

void LocalizedResources::pvt_Load(const wchar_t* url) {
  std::string bytes;
  if (!url || !ReadDocumentBytes(url, bytes)) QX_THROW_USR(kInnerErrorText);
  pugi::xml_document document;
  // The depth check works on the raw bytes and comes first, so a document it refuses is never
  // handed to the parser.
  if (!IsXmlDepthAcceptable(bytes) ||
      !document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8)) {
    QX_THROW_USR(kInnerErrorText);
  }

  for (const pugi::xpath_node& item : document.select_nodes("/localization/resources/item")) {
    const String code = NodeText(RequiredChild(item.node(), "lang"));
    if (code.empty()) QX_THROW_USR(kInnerErrorText);
    const String page = NodeText(RequiredChild(item.node(), "html"));
    const String sublangs = NodeText(RequiredChild(item.node(), "sublangs"));
    // A repeated language code fails the load, while the language registered first stays in the
    // map.
    if (pvt_languages.count(code)) QX_THROW_USR(kInnerErrorText);
    // The raw pointer stays good while the map grows, since the unique_ptr keeps the object at a
    // fixed heap address.
    Language* language = (pvt_languages[code] = std::make_unique<Language>(code, page)).get();
    // The first language that lists a sub-language keeps it.
    for (const String& sub : SplitText<std::list<String>>(sublangs, L"|.:,;")) pvt_subLanguages.emplace(sub, language);
  }
  // Without any sub-language no string could be attached to a language, so such a document counts
  // as a failure.
  if (pvt_subLanguages.empty()) QX_THROW_USR(kInnerErrorText);

  for (const pugi::xpath_node& item : document.select_nodes("/localization/strings/item")) {
    const String id = AttributeText(item.node(), "id");
    if (id.empty()) QX_THROW_USR(kInnerErrorText);
    for (const pugi::xml_node& text : item.node().children("text")) {
      const String sub = AttributeText(text, "xml:lang");
      if (sub.empty()) QX_THROW_USR(kInnerErrorText);
      Language* language = FindSubLanguage(sub);
      // A text for an unlisted sub-language is skipped, unlike a missing or empty xml:lang, which
      // ends the load.
      if (!language) continue;
      String value = NodeText(text);
      // An empty translation is not stored, so a lookup moves on to the fallback language instead
      // of returning a blank.
      if (value.empty()) continue;
      // All sub-languages of one language share this table: if two of them give a text for the
      // same id, the later one in the document wins.
      language->texts[id] = std::move(value);
    }
  }
}

// Callers use a text as a printf format with the arguments the English text
// takes; a translation that takes others is dropped so the English one shows.
void LocalizedResources::pvt_DropMismatchedTranslations() {
  const Language* reference = FindLanguage(kReferenceLanguage);
  for (auto& [code, language] : pvt_languages) {
    if (language.get() == reference) continue;
    for (auto it = language->texts.begin(); it != language->texts.end();) {
      std::wstring expected, actual;
      // These defaults also serve an id that has no English text: expected stays empty and
      // expectedOk true, so a translation is kept only if its check succeeds with an empty
      // argument list.
      bool expectedOk = true;
      if (reference) {
        const auto english = reference->texts.find(it->first);
        if (english != reference->texts.end()) expectedOk = FormatArgumentKinds(english->second, expected);
      }
      const bool actualOk = FormatArgumentKinds(it->second, actual);
      // Both the outcome and the kinds must agree, so a translation whose check fails can stay
      // only where the English text fails as well.
      if (actualOk == expectedOk && actual == expected) {
        ++it;
        continue;
      }
      Log(LOG_WARNING, String::Format(L"Localized text %s for language %s takes other arguments than "
                                      L"the English text - not used",
                                      it->first, code));
      // Erasing yields the next element, which is why the iterator is advanced only in the branch
      // that keeps the text.
      it = language->texts.erase(it);
    }
  }
}

const String* LocalizedResources::pvt_FindText(const wchar_t* id, const wchar_t* lang,
                                               const wchar_t* fallback) const {
  if (!id) return nullptr;
  // The two codes go through different maps: lang must be a language code, fallback a sub-language
  // code. A language that lacks the id does not end the search.
  for (const Language* language : {FindLanguage(lang), FindSubLanguage(fallback)}) {
    if (!language) continue;
    const auto it = language->texts.find(String(id));
    if (it != language->texts.end()) return &it->second;
  }
  return nullptr;
}

const wchar_t* LocalizedResources::GetText(const wchar_t* id, const wchar_t* lang, const wchar_t* fallback) const {
  const String* text = pvt_FindText(id, lang, fallback);
  // For an unknown id the caller's own pointer comes back, so that result lives only as long as
  // the argument; a null id gives null.
  return text ? text->c_str() : id;
}

bool LocalizedResources::ContainsText(const wchar_t* id, const wchar_t* lang, const wchar_t* fallback) const {
  return pvt_FindText(id, lang, fallback) != nullptr;
}

const wchar_t* LocalizedResources::GetHtml(const wchar_t* lang, const wchar_t* fallback) const {
  for (const Language* language : {FindLanguage(lang), FindSubLanguage(fallback)}) {
    // An empty page path counts as no page, so the fallback's language is tried next.
    if (language && !language->page.empty()) return language->page.c_str();
  }
  return nullptr;
}

LocalizedResources::Language* LocalizedResources::FindLanguage(const wchar_t* code) const {
  // The public lookups pass their codes on unchecked, so a null code has to end here as "not
  // found" before a String is built from it.
  if (!code) return nullptr;
  const auto it = pvt_languages.find(String(code));
  return it == pvt_languages.end() ? nullptr : it->second.get();
}

LocalizedResources::Language* LocalizedResources::FindSubLanguage(const wchar_t* code) const {
  if (!code) return nullptr;
  const auto it = pvt_subLanguages.find(String(code));
  return it == pvt_subLanguages.end() ? nullptr : it->second;
}

bool LocalizedResources::HasLanguage(const wchar_t* code) const { return FindLanguage(code) != nullptr; }

std::vector<String> LocalizedResources::GetLanguageCodes() const {
  std::vector<String> codes;
  for (const auto& [code, language] : pvt_languages) codes.push_back(code);
  return codes;
}

}  // namespace qx::utils
