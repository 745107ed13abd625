/*
 * Checks LocalizedResources against two sources: the text document built into the launcher and
 * small documents written to a temporary folder. One fixture loads the built-in document before
 * its tests look things up in it; the other wraps XML pieces given by the test and loads them.
 * Texts are filed by sub-language code, while lookups name a language code and a fallback, so many
 * cases turn on the difference. The log capture tells quiet loads from those that dropped a
 * translation.
 */
#include "Config/qxLocalizedResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using qx::String;
using qx::utils::LocalizedResources;

constexpr const wchar_t* kBuiltInUrl = L"res://altvlauncher/htm/global/data/localized/launcher_res.xml";

// The 40 languages, in the order the file declares them.
const std::vector<std::wstring> kLanguages = {
    L"en", L"ru", L"be", L"kk", L"uk", L"fr", L"it", L"es", L"es_ar", L"es_mx", L"pt", L"pt_br", L"hu", L"cs",
    L"de", L"lv", L"pl", L"hr", L"sr", L"sv", L"fi", L"nl", L"ro", L"tr", L"da", L"lt", L"et", L"zh_cn",
    L"zh_sg", L"zh_tw", L"ko", L"bg", L"vi", L"th", L"fil", L"id", L"ms", L"ja", L"no", L"el"};

// Every text id the program looks up.
const std::vector<std::wstring> kTextIds = {
    L"ERROR_TITLE", L"ERROR_MSG", L"ERROR_CRITICAL_TITLE", L"ERROR_CRITICAL_MSG", L"ERROR_FOOTER",
    L"WARNING_TITLE", L"CUSTOMER_SUPPORT_LINK_TEXT", L"CLIENT_RUNNING_TITLE", L"CLIENT_RUNNING_MSG",
    L"IRV_APP_TITLE", L"ALTV_APP_TITLE", L"TDM_APP_TITLE", L"IRV_APP_TASKBAR_TITLE", L"ALTV_APP_TASKBAR_TITLE",
    L"TDM_APP_TASKBAR_TITLE", L"APP_ERROR_CREATE_LOG_FILE", L"APP_ERROR_SAVE_CONFIG_FILE",
    L"APP_ERROR_CLIENT_NOT_FOUND", L"APP_ERROR_RUN_INTEGRITY", L"APP_ERROR_REINSTALL_GAME",
    L"APP_ERROR_CLIENT_START", L"APP_ERROR_FILE_IO", L"APP_ERROR_DISK_FULL1", L"APP_ERROR_DISK_FULL2_GB",
    L"APP_ERROR_DISK_FULL2_MB", L"APP_ERROR_DISK_FULL2_KB", L"APP_WARNING_ALREADY_STARTED", L"APP_WARNING_CLOSE",
    L"UPDATE_STATE_CANCELED", L"UPDATE_STATE_CANCELED_BY_USER", L"UPDATE_STATE_COMPLETE",
    L"UPDATE_STATE_NO_PATCHES", L"UPDATE_PROGRESS_STATS", L"UPDATE_PROGRESS_SPEED_KBS",
    L"UPDATE_PROGRESS_SPEED_MBS", L"UPDATE_PROGRESS_SPEED_INT_KBS", L"UPDATE_PROGRESS_SPEED_INT_MBS",
    L"UPDATE_PROGRESS_SPEED_WITHOUT_LIMIT", L"UPDATE_PROGRESS_TIMER", L"UPDATE_PROCESS", L"UPDATE_TARGET_SERVICE",
    L"UPDATE_TARGET_PART_LAUNCHER", L"UPDATE_TARGET_PART_CONTENT", L"UPDATE_TARGET_PART_LOCALE",
    L"UPDATE_TARGET_PART_CLIENT", L"UPDATE_TARGET_PART_CLIENTB1", L"UPDATE_TARGET_PART_CLIENTB2",
    L"UPDATE_TARGET_PART_SANDBOX", L"UPDATE_TARGET_PART_SDCONTENT", L"UPDATE_TARGET_PART_HDCONTENT",
    L"UPDATE_TARGET_UPDATERS", L"UPDATE_TARGET_CLEAR", L"UPDATE_TARGET_STATE_GET_INFO",
    L"UPDATE_TARGET_STATE_GET_PATCH_LIST", L"UPDATE_TARGET_STATE_PTP_INIT", L"UPDATE_TARGET_STATE_HTTP_INIT",
    L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS", L"UPDATE_TARGET_STATE_UNPACK_INIT",
    L"UPDATE_TARGET_STATE_UNPACK_PROGRESS", L"UPDATE_TARGET_STATE_INSTALL_INIT",
    L"UPDATE_TARGET_STATE_INSTALL_PROGRESS", L"UPDATE_TARGET_STATE_UPDATERS_INIT",
    L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS", L"UPDATE_TARGET_STATE_CLEAR_INIT",
    L"UPDATE_TARGET_STATE_CLEAR_PROGRESS", L"UPDATE_ERROR_SERVICE", L"UPDATE_ERROR_SERVICE_NOT_CONFIGURED",
    L"UPDATE_ERROR_SERVICE_UNAVAILABLE",
    L"UPDATE_ERROR_PATCH_INFO", L"UPDATE_ERROR_PATCH_LIST", L"UPDATE_ERROR_HTTP_DOWNLOAD",
    L"UPDATE_ERROR_PTP_DOWNLOAD", L"UPDATE_ERROR_UNPACK_PATCH", L"UPDATE_ERROR_INSTALL_PATCH",
    L"UPDATE_ERROR_LAUNCHER", L"UPDATE_ERROR_LAUNCHER_RESTART", L"UPDATE_ERROR_7ZIP_EXTRACT",
    L"INTEGRITY_STATE_CANCELED", L"INTEGRITY_STATE_COMPLETE", L"INTEGRITY_TARGET_CLIENT",
    L"INTEGRITY_TARGET_STATE_GET_INFO", L"INTEGRITY_TARGET_STATE_CHECK_INIT", L"INTEGRITY_TARGET_STATE_CHECK",
    L"INTEGRITY_TARGET_STATE_PTP_INIT", L"INTEGRITY_TARGET_STATE_HTTP_INIT",
    L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS", L"INTEGRITY_ERROR_SERVICE", L"INTEGRITY_ERROR_INFO",
    L"INTEGRITY_ERROR_CHECK", L"INTEGRITY_ERROR_HTTP_DOWNLOAD", L"INTEGRITY_ERROR_PTP_DOWNLOAD",
    L"AUTO_UPDATE_NOTALLOWED_WRONG_USER", L"OPENPORTS_SUCCEED", L"OPENPORTS_ERROR_UNKNOWN",
    L"OPENPORTS_ERROR_CLIENT_UPDATE_REQUIRED", L"LAUNCH_TYPE_DESCRIPTION_HEADING_SAFE",
    L"LAUNCH_TYPE_DESCRIPTION_HEADING_RESETGRAPHICS", L"LAUNCH_TYPE_DESCRIPTION_PARAGRAPH_SAFE",
    L"CONTENT_TARGET_SHORTNAME_SD", L"CONTENT_TARGET_SHORTNAME_HD", L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE_SD",
    L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE_HD", L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE_HD_IRV",
    L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH_SD", L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH_HD",
    L"CONTENT_DESCRIPTION_SD", L"CONTENT_DESCRIPTION_HD", L"CONTENT_DESCRIPTION_HD_IRV",
    L"CONTENT_EXTENDED_DESCRIPTION_SD", L"CONTENT_EXTENDED_DESCRIPTION_HD",
    L"CONTENT_DESCRIPTION_NOT_SUPPORTED_SYSTEM_HD", L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE_TUTORIAL",
    L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE_SANDBOX",
    L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE_SD",
    L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT_TUTORIAL",
    L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT_SANDBOX", L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT_SD",
    L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP_TUTORIAL", L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP_SANDBOX",
    L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP_SD",
    L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP_TUTORIAL",
    L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP_SANDBOX",
    L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP_SD", L"CONTENT_READY_BUTTON_TOOLTIP_SD",
    L"CONTENT_READY_BUTTON_TOOLTIP_HD", L"CONTENT_READY_BUTTON_TOOLTIP_FULL",
    L"CONTENT_READY_BUTTON_TOOLTIP_TITLE_TUTORIAL", L"CONTENT_READY_BUTTON_TOOLTIP_TITLE_SANDBOX",
    L"CONTENT_READY_BUTTON_TOOLTIP_TITLE_SD", L"CONTENT_READY_BUTTON_TOOLTIP_TITLE_HD",
    L"CONTENT_READY_BUTTON_TOOLTIP_TITLE_FULL"};

// The capture is declared before the texts, so it is constructed before SetUp loads the document
// and destroyed after them. If the ASSERT in SetUp fails, GoogleTest skips the test body, so the
// bodies can rely on a loaded document.
class BuiltInTextsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(texts.LoadFromUrl(kBuiltInUrl, false), 1); }
  qx::test::LogCapture log;
  LocalizedResources texts;
};

// An empty log says more than that the document parsed: a translation whose format arguments
// differ from the English ones is dropped with a log entry, so here nothing was dropped.
TEST_F(BuiltInTextsTest, LoadsQuietlyWithEveryLanguageAndPage) {
  EXPECT_TRUE(log.Empty());
  for (const std::wstring& code : kLanguages) {
    const LocalizedResources::Language* language = texts.FindLanguage(code.c_str());
    ASSERT_NE(language, nullptr) << String(code).ToUtf8();
    EXPECT_EQ(language->code, code);
    EXPECT_FALSE(language->page.empty());
  }
  EXPECT_EQ(kTextIds.size(), 131u);
}

// Checked both ways: each listed id must be present, and the equal sizes then rule out ids the
// list doesn't name. An id added to the document alone fails the size check, one added to the list
// alone fails the count.
TEST_F(BuiltInTextsTest, EnglishGermanAndRussianHoldEveryId) {
  for (const wchar_t* code : {L"en", L"de", L"ru"}) {
    const LocalizedResources::Language* language = texts.FindLanguage(code);
    ASSERT_NE(language, nullptr);
    for (const std::wstring& id : kTextIds) {
      EXPECT_EQ(language->texts.count(String(id)), 1u) << qx::String(code).ToUtf8() << " " << String(id).ToUtf8();
    }
    EXPECT_EQ(language->texts.size(), kTextIds.size());
  }
}

// FormatArgumentKinds reduces a format text to the kinds of arguments it takes and returns false
// when the text is malformed. Texts of equal kinds can be formatted with the same arguments; a %s
// where a number is passed would make printf-style formatting read the number as a pointer.
TEST_F(BuiltInTextsTest, TranslationsTakeTheArgumentsOfTheEnglishTexts) {
  const LocalizedResources::Language* english = texts.FindLanguage(L"en");
  ASSERT_NE(english, nullptr);
  for (const wchar_t* code : {L"de", L"ru"}) {
    for (const auto& [id, text] : texts.FindLanguage(code)->texts) {
      std::wstring expected, actual;
      ASSERT_TRUE(qx::FormatArgumentKinds(english->texts.at(id), expected)) << id.ToUtf8();
      ASSERT_TRUE(qx::FormatArgumentKinds(text, actual)) << id.ToUtf8();
      EXPECT_EQ(actual, expected) << id.ToUtf8();
    }
  }
}

// A lookup tries the language, then the fallback, and in the end returns the id itself.
// ERROR_TITLE in fr finds the language declared but without texts and takes "Error." from en,
// while NO_SUCH_ID in de misses in both and comes back unchanged.
TEST_F(BuiltInTextsTest, LookupsWithTheirFallbacks) {
  const struct {
    const wchar_t* id;
    const wchar_t* lang;
    const wchar_t* expected;
  } cases[] = {
      {L"ERROR_TITLE", L"de", L"Fehler."},
      {L"ERROR_TITLE", L"en", L"Error."},
      {L"ERROR_TITLE", L"ru", L"Ошибка."},
      {L"ERROR_TITLE", L"xx", L"Error."},      // undeclared language
      {L"ERROR_TITLE", L"fr", L"Error."},      // declared, without texts of its own
      {L"ERROR_TITLE", L"en-US", L"Error."},   // a sub-language code is no language code
      {L"ERROR_TITLE", L"DE", L"Error."},      // codes compare with case
      {L"ERROR_TITLE", L"", L"Error."},
      {L"error_title", L"de", L"error_title"}, // ids compare with case
      {L"NO_SUCH_ID", L"de", L"NO_SUCH_ID"},
      {L"UPDATE_PROGRESS_STATS", L"ru", L"%.1f / %.1f МБ"},
      {L"UPDATE_PROGRESS_STATS", L"en", L"%.1f / %.1f MB"},
      {L"APP_ERROR_CLIENT_NOT_FOUND", L"en", L"Unable to launch the game. File \"%s\" is missing."},
      {L"ALTV_APP_TASKBAR_TITLE", L"en", L"Altivane (Online Game)"},
      {L"LAUNCH_TYPE_DESCRIPTION_HEADING_RESETGRAPHICS", L"en", L"Launch the game with reset graphic settings"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(texts.GetText(c.id, c.lang, L"en")), String(c.expected)) << String(c.id).ToUtf8();
    // A row whose expected text equals its id stands for a miss, so ContainsText must be false
    // there. The other rows must give true, even where only the fallback holds the text, as for
    // fr.
    EXPECT_EQ(texts.ContainsText(c.id, c.lang, L"en"), String(c.expected) != String(c.id));
  }
  // The unknown id comes back as the very argument.
  const wchar_t* id = L"NO_SUCH_ID";
  // Not wrapped in String, this compares addresses, not characters. For an unknown id the result
  // therefore lives only as long as the caller's own id buffer.
  EXPECT_EQ(texts.GetText(id, L"de", L"en"), id);
  // Without a usable fallback nothing but the language itself counts.
  EXPECT_EQ(String(texts.GetText(L"ERROR_TITLE", L"fr", L"xx")), L"ERROR_TITLE");
  EXPECT_EQ(String(texts.GetText(L"ERROR_TITLE", L"fr", L"de")), L"Fehler.");
  // au is a sub-language of de and no language code, so the fallback is resolved through the
  // sub-language lists too.
  EXPECT_EQ(String(texts.GetText(L"ERROR_TITLE", L"fr", L"au")), L"Fehler.");
}

// Pointers are compared, so both lookups must hand out the same Language object. A sub-language
// code need not resemble its language: ua leads to uk and au to de.
TEST_F(BuiltInTextsTest, SubLanguagesAndPages) {
  EXPECT_EQ(texts.FindSubLanguage(L"zh-SG"), texts.FindLanguage(L"zh_sg"));  // listed first there
  EXPECT_EQ(texts.FindSubLanguage(L"ua"), texts.FindLanguage(L"uk"));
  EXPECT_EQ(texts.FindSubLanguage(L"au"), texts.FindLanguage(L"de"));
  EXPECT_EQ(texts.FindSubLanguage(L"xx"), nullptr);
  EXPECT_TRUE(texts.HasLanguage(L"es_ar"));
  EXPECT_FALSE(texts.HasLanguage(L"es-AR"));

  EXPECT_EQ(String(texts.GetHtml(L"de", L"en")), L"de/launcher.htm");
  EXPECT_EQ(String(texts.GetHtml(L"es_ar", L"en")), L"es_AR/launcher.htm");
  EXPECT_EQ(String(texts.GetHtml(L"xx", L"en")), L"en/launcher.htm");
  // Unlike GetText, which has the id to give back, GetHtml returns null when neither language is
  // known, so callers have to check for it.
  EXPECT_EQ(texts.GetHtml(L"xx", L"yy"), nullptr);
}

// A load adds to the languages already held, and a code declared twice is a fault, so the second
// load stops at the first language it meets. The texts of the first load stay usable after that 0.
TEST_F(BuiltInTextsTest, ASecondLoadFailsOnTheFirstLanguage) {
  EXPECT_EQ(texts.LoadFromUrl(kBuiltInUrl), 0);
  EXPECT_EQ(String(texts.GetText(L"ERROR_TITLE", L"de", L"en")), L"Fehler.");
}

// A launcher_res.xml of our own in a temporary folder.
class CustomTextsTest : public ::testing::Test {
 protected:
  // Hands on the result of LoadFromUrl so that a test can expect either 1 or 0. A second call in
  // one test would load into the same texts object, where a repeated language code is a fault.
  int Load(const std::string& resources, const std::string& strings) {
    const std::wstring path = dir.WriteFile(
        "launcher_res.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<localization><resources>" + resources +
                                "</resources><strings>" + strings + "</strings></localization>");
    return texts.LoadFromUrl(path.c_str());
  }
  // The sub-language list goes in as given, so tests can pass odd separators or an empty list. The
  // page has a default because an item without an html element fails the load.
  static std::string Item(const std::string& lang, const std::string& sublangs, const std::string& html = "p.htm") {
    return "<item><lang>" + lang + "</lang><sublangs>" + sublangs + "</sublangs><html>" + html + "</html></item>";
  }
  // The fallback is fixed to en: a German text that was dropped shows up as the English one, and
  // an id stored in neither language as the id itself.
  std::wstring Text(const wchar_t* id, const wchar_t* lang) { return texts.GetText(id, lang, L"en"); }

  qx::test::TempDir dir;
  qx::test::LogCapture log;
  LocalizedResources texts;
};

TEST_F(CustomTextsTest, StructuralFaultsFailTheLoad) {
  const std::string en = Item("en", "en");
  const std::string text = "<item id=\"A\"><text xml:lang=\"en\">a</text></item>";
  const struct {
    const char* name;
    std::string resources;
    std::string strings;
  } cases[] = {
      {"item without lang", "<item><sublangs>en</sublangs><html/></item>", text},
      {"item without html", "<item><lang>en</lang><sublangs>en</sublangs></item>", text},
      {"item without sublangs", "<item><lang>en</lang><html/></item>", text},
      {"empty language code", Item("", "en"), text},
      {"language declared twice", en + Item("en", "en-US"), text},
      {"no sub-language at all", Item("en", "") + Item("de", ",;"), text},
      {"string without id", en, "<item><text xml:lang=\"en\">a</text></item>"},
      {"string with an empty id", en, "<item id=\"\"><text xml:lang=\"en\">a</text></item>"},
      {"text without xml:lang", en, "<item id=\"A\"><text>a</text></item>"},
      {"text with an empty xml:lang", en, "<item id=\"A\"><text xml:lang=\"\">a</text></item>"},
  };
  for (const auto& c : cases) {
    // A new object per row: a failed load may leave languages behind, and the next row's en would
    // then fail as a duplicate and hide the fault that row is about.
    LocalizedResources fresh;
    const std::wstring path = dir.WriteFile(
        "bad.xml", "<localization><resources>" + c.resources + "</resources><strings>" + c.strings +
                       "</strings></localization>");
    EXPECT_EQ(fresh.LoadFromUrl(path.c_str()), 0) << c.name;
  }
}

TEST_F(CustomTextsTest, UnreadableDocumentsFailTheLoad) {
  EXPECT_EQ(texts.LoadFromUrl(dir.Wide("missing.xml").c_str()), 0);
  EXPECT_EQ(texts.LoadFromUrl(dir.WriteFile("broken.xml", "<localization><resources>").c_str()), 0);
  EXPECT_EQ(texts.LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/missing.xml"), 0);
  EXPECT_EQ(texts.LoadFromUrl(nullptr), 0);
}

// Strings are stored as they are read: A is in place when the bare item, which has no id, stops
// the load. Nothing is rolled back, so a caller who carries on after a 0 works with a partial set
// of texts.
TEST_F(CustomTextsTest, WhatWasReadBeforeAFaultStays) {
  EXPECT_EQ(Load(Item("en", "en"), "<item id=\"A\"><text xml:lang=\"en\">a</text></item><item/>"), 0);
  EXPECT_EQ(Text(L"A", L"en"), L"a");
}

TEST_F(CustomTextsTest, SubLanguageListsSkipEmptyPieces) {
  // The list is split at | . : , and ; but not at the hyphen, giving en, en-US and en-GB. The
  // doubled dots and the run :,; enclose empty pieces; were those kept, the empty code below would
  // find a language.
  ASSERT_EQ(Load(Item("en", "|en..en-US:,;en-GB;"), ""), 1);
  for (const wchar_t* code : {L"en", L"en-US", L"en-GB"}) EXPECT_NE(texts.FindSubLanguage(code), nullptr);
  EXPECT_EQ(texts.FindSubLanguage(L""), nullptr);
}

TEST_F(CustomTextsTest, TextsGoToTheLanguageTheirSubLanguageLeadsTo) {
  // xml:lang is matched with the sub-language lists, not with the language codes. German is
  // declared here with au alone, so the text marked au is stored under de and the one marked de is
  // skipped. Whitespace is trimmed before the check for emptiness, which is why the blank third
  // Russian text leaves the second in place.
  ASSERT_EQ(Load(Item("en", "en") + Item("de", "au") + Item("ru", "ru"),
                 "<item id=\"A\">"
                 "<text xml:lang=\"en\">english</text>"
                 "<text xml:lang=\"de\">not stored: de is no sub-language</text>"
                 "<text xml:lang=\"au\">deutsch</text>"
                 "<text xml:lang=\"xx\">unknown sub-language, skipped</text>"
                 "<text xml:lang=\"ru\">первый</text>"
                 "<text xml:lang=\"ru\">второй</text>"
                 "<text xml:lang=\"ru\">  </text>"
                 "</item>"
                 "<item id=\"B\"><text xml:lang=\"en\">  padded\n </text></item>"
                 "<item id=\"A\"><text xml:lang=\"en\">merged</text></item>"),
            1);
  EXPECT_EQ(Text(L"A", L"de"), L"deutsch");
  EXPECT_EQ(Text(L"A", L"ru"), L"второй");  // the later text wins; an empty one replaces nothing
  EXPECT_EQ(Text(L"A", L"en"), L"merged");  // items with the same id merge
  EXPECT_EQ(Text(L"B", L"en"), L"padded");
  EXPECT_TRUE(log.Empty());
}

// The English text sets the argument kinds, and a translation that differs is dropped at load. In
// "100% fertig" the space after % is a printf flag and f the conversion, so the German text takes
// a double where "Done." takes nothing.
TEST_F(CustomTextsTest, TranslationsWithOtherArgumentsAreNotUsed) {
  const struct {
    const char* english;
    const char* german;
    bool kept;
  } cases[] = {
      {"%d s", "%d Sek.", true},
      {"%.1f MB", "%.2f MB", true},                      // precision is the text's own business
      {"%d of %s", "%2$s: %1$d", true},                  // reordered, same arguments
      {"%d s", "%s s", false},                           // text in place of a number
      {"%s", "%s %s", false},                            // one argument more
      {"Disk \"%s\" is full.", "Datenträger voll.", false},  // one argument fewer
      {"Done.", "100% fertig", false},                   // "% f" is a conversion too
      {"%d s", "%", false},                              // malformed
      {"Plain", "Schlicht", true},
  };
  std::string strings;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    strings += "<item id=\"T" + std::to_string(i) + "\"><text xml:lang=\"en\">" + cases[i].english +
               "</text><text xml:lang=\"de\">" + cases[i].german + "</text></item>";
  }
  ASSERT_EQ(Load(Item("en", "en") + Item("de", "de"), strings), 1);
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const String id(("T" + std::to_string(i)).c_str());
    // A dropped translation is no error to the caller: the lookup falls back, so T3 in de gives
    // the English "%d s".
    const String expected(cases[i].kept ? cases[i].german : cases[i].english);
    EXPECT_EQ(String(texts.GetText(id, L"de", L"en")), expected) << cases[i].german;
    if (!cases[i].kept) {
      ++dropped;
      EXPECT_EQ(log.Count(1, L"Localized text " + id + L" for language de"), 1u) << cases[i].german;
    }
  }
  // Five of the nine rows are dropped, so five entries are expected; one more would mean that a
  // kept translation was logged as well.
  EXPECT_EQ(log.Entries().size(), dropped);
}

// With no English text to compare with, a translation is measured against a text without
// arguments. The %s of A is refused and the id comes back, while B has nothing to fill in and is
// kept.
TEST_F(CustomTextsTest, WithoutAnEnglishTextATranslationMayTakeNoArguments) {
  ASSERT_EQ(Load(Item("en", "en") + Item("de", "de"),
                 "<item id=\"A\"><text xml:lang=\"de\">%s</text></item>"
                 "<item id=\"B\"><text xml:lang=\"de\">ohne</text></item>"),
            1);
  EXPECT_EQ(Text(L"A", L"de"), L"A");
  EXPECT_EQ(Text(L"B", L"de"), L"ohne");
}

}  // namespace
