/*
 * Checks the free functions that turn raw text into preference values: reading XML nodes,
 * converting flags and numbers, checking limits, writing log lines, removing duplicates and
 * splitting lists. The tests share no state; each builds its own input, and those that check log
 * lines create their own capture first. Bad input is reported in two ways: the conversions throw,
 * while the splitter skips the bad piece, keeps the rest and sets an optional flag.
 */
#include "Config/qxLauncherInfoValues.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Base/qxSplitText.h"
#include "Support/LogCapture.h"

namespace {

using qx::String;
using namespace qx::utils;
using NameList = std::list<String>;
using Set = std::set<String>;
using Numbers = std::vector<std::uint32_t>;

// The returned node is only a handle into the document, so the caller owns the document and must
// keep it alive while using the node.
pugi::xml_node Parse(pugi::xml_document& document, const char* text) {
  EXPECT_TRUE(document.load_string(text));
  return document.document_element();
}

TEST(PreferencesValuesTest, NodeTextIsTrimmed) {
  pugi::xml_document document;
  // Text of nested elements is joined before the ends are trimmed, so c gives "x y" with the inner
  // space kept. CDATA counts as text.
  const pugi::xml_node info = Parse(document, "<info><a>\t42\n</a><b/><c> x <i>y</i> </c><d><![CDATA[ z ]]></d></info>");
  const struct {
    const char* node;
    const wchar_t* text;
  } cases[] = {{"a", L"42"}, {"b", L""}, {"c", L"x y"}, {"d", L"z"}};
  for (const auto& c : cases) {
    // Starts with old text to show that the empty node b overwrites it and still counts as
    // success. A null node, further down, returns false.
    String text = L"old";
    EXPECT_TRUE(GetXmlNodeText(info.child(c.node), text)) << c.node;
    EXPECT_EQ(text, c.text) << c.node;
  }
  String text = L"old";
  EXPECT_FALSE(GetXmlNodeText(pugi::xml_node(), text));
}

TEST(PreferencesValuesTest, NodePathStartsAtTheDocument) {
  pugi::xml_document document;
  const pugi::xml_node info = Parse(document, "<info><lang>en</lang></info>");
  EXPECT_EQ(GetXmlNodePath(info.child("lang")), L"#document\\info\\lang");
  EXPECT_EQ(GetXmlNodePath(info), L"#document\\info");
}

TEST(PreferencesValuesTest, Conversions) {
  EXPECT_TRUE(VariantToBool(L"1"));
  EXPECT_FALSE(VariantToBool(L"0"));
  // "2" is a number but no flag, hence runtime_error. "true" is no number at all and gives
  // invalid_argument, so a caller has to expect both types.
  EXPECT_THROW(VariantToBool(L"2"), std::runtime_error);
  try {
    VariantToBool(L"2");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incorrect value");
  }
  EXPECT_THROW(VariantToBool(L"true"), std::invalid_argument);
  EXPECT_EQ(VariantToString(L" a "), L" a ");

  const struct {
    const wchar_t* text;
    std::int32_t value;
  } numbers[] = {{L"0", 0}, {L"+7", 7}, {L"-12", -12}, {L"2147483647", 2147483647}, {L"-2147483648", INT32_MIN}};
  for (const auto& n : numbers) EXPECT_EQ(VariantToInt(n.text), n.value) << String(n.text).ToUtf8();
  // One step beyond either end of the 32-bit range fails with the same exception as text that is
  // no number. Digits followed by something else are refused, not cut short.
  for (const wchar_t* bad : {L"", L"-", L"1.5", L"1,000", L"abc", L"2147483648", L"-2147483649", L"4 2"}) {
    EXPECT_THROW(VariantToInt(bad), std::invalid_argument) << String(bad).ToUtf8();
  }
}

TEST(PreferencesValuesTest, SpeedLimit) {
  // Zero stands for unlimited. Otherwise the range runs from 1024 to 1023998976, which is 999999 *
  // 1024.
  for (std::uint32_t ok : {0u, 1024u, 524288u, 1023998976u}) EXPECT_TRUE(IsValidSpeedLimit(ok)) << ok;
  for (std::uint32_t bad : {1u, 1023u, 1023998977u, 0xFFFFFFFFu}) EXPECT_FALSE(IsValidSpeedLimit(bad)) << bad;

  qx::test::LogCapture log;
  LogSpeedLimit(0);
  LogSpeedLimit(524288);
  // The limit is in bytes and shown in units of 1024: 524288 / 1024 = 512.00.
  EXPECT_EQ(log.Entries(), (std::vector<qx::test::LogEntry>{
                               {0, L"Download speed is unlimited"},
                               {0, L"Download speed is explicitly limited to 512.00KB/s"},
                           }));
}

TEST(PreferencesValuesTest, AutoUpdateSettingsLine) {
  qx::test::LogCapture log;
  LogAutoUpdateSettings(1, 2, 3600, 86400);
  LogAutoUpdateSettings(0, 7, 10, 20);
  // The first argument is the display mode and the second the install mode, but the line prints
  // them the other way round.
  EXPECT_EQ(log.Texts(), (std::vector<std::wstring>{
                            L"Auto update settings: install(2); display(1); check period: 3600 sec; install period: 86400 sec",
                            L"Auto update settings: invalid(7); display(0); check period: 10 sec; install period: 20 sec",
                        }));
}

TEST(PreferencesValuesTest, RemoveDuplicatesKeepsFirstOccurrences) {
  NameList texts = {L"en", L"de", L"en", L"fr", L"de", L"EN"};
  RemoveDuplicates(texts);
  EXPECT_EQ(texts, (NameList{L"en", L"de", L"fr", L"EN"}));
}

TEST(SplitTextTest, Words) {
  EXPECT_EQ(SplitText<NameList>(L";;a;b;;a;", L";"), (NameList{L"a", L"b", L"a"}));
  EXPECT_EQ(SplitText<Set>(L";;a;b;;a;", L";"), (Set{L"a", L"b"}));
  EXPECT_EQ(SplitText<NameList>(L"", L";"), NameList{});
  EXPECT_EQ(SplitText<NameList>(L" ;,", L" ;,"), NameList{});
  EXPECT_EQ(SplitText<NameList>(L"en ru\\de/fr|it.pl:cs,sv;fi", L" \\/|.:,;"),
            (NameList{L"en", L"ru", L"de", L"fr", L"it", L"pl", L"cs", L"sv", L"fi"}));
  // A set orders by code unit: upper case first.
  EXPECT_EQ(SplitText<Set>(L"b,B,a", L","), (Set{L"B", L"a", L"b"}));
  // Starts as true to show that a clean split resets the flag.
  bool error = true;
  SplitText<NameList>(L"a", L",", &error);
  EXPECT_FALSE(error);
}

TEST(SplitTextTest, Numbers) {
  // Pieces that are no number are dropped and set the flag, and the others survive: "10, x, 30"
  // gives 10 and 30. A minus sign wraps round without an error, so -1 becomes 0xFFFFFFFF, while
  // 4294967296 is one too large and is dropped.
  const struct {
    const wchar_t* text;
    Numbers numbers;
    bool error;
  } cases[] = {
      {L"10, x, 30", {10, 30}, true},
      {L"3600; 7200,,14400", {3600, 7200, 14400}, false},
      {L"+5;-1", {5, 0xFFFFFFFFu}, false},
      {L"4294967295;4294967296", {0xFFFFFFFFu}, true},
      {L"1.5", {1, 5}, false},  // the full stop is a separator of the preferences
      {L"1e3;-;+", {}, true},
      {L"", {}, false},
  };
  for (const auto& c : cases) {
    // Begins with the opposite of the expected flag, so a call that never wrote it would fail.
    bool error = !c.error;
    EXPECT_EQ(SplitText<Numbers>(c.text, L" \\/|.:,;", &error), c.numbers) << String(c.text).ToUtf8();
    EXPECT_EQ(error, c.error) << String(c.text).ToUtf8();
  }
}

}  // namespace
