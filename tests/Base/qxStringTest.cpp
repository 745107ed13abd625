#include "Base/qxString.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qx::String;

// One text and one set of characters, with the results expected from trimming the left end, the
// right end and both.
struct TrimCase {
  const wchar_t* input;
  const wchar_t* set;
  const wchar_t* left;
  const wchar_t* right;
  const wchar_t* both;
};

TEST(StringTest, TrimByExplicitSets) {
  // The set is a collection of single characters, not a prefix. With the same set the first row
  // loses the four characters before "C:", and the second row loses the two backslashes before
  // "server".
  const TrimCase cases[] = {
      {L"\\\\?\\C:\\Games", L"\\?", L"C:\\Games", L"\\\\?\\C:\\Games", L"C:\\Games"},
      {L"\\\\server\\share", L"\\?", L"server\\share", L"\\\\server\\share", L"server\\share"},
      {L"C:\\Games\\\\/", L"\\/", L"C:\\Games\\\\/", L"C:\\Games", L"C:\\Games"},
      // A text made only of set characters: TrimLeft keeps it, TrimRight and Trim empty it.
      {L"\\\\\\", L"\\?", L"\\\\\\", L"", L""},
      {L"//", L"\\/", L"//", L"", L""},
      {L"Access is denied.\r\n", L"\r\n", L"Access is denied.\r\n", L"Access is denied.", L"Access is denied."},
      {L"", L" ", L"", L"", L""},
      {L"  a b  ", L" \t\n\r", L"a b  ", L"  a b", L"a b"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(String(c.input).TrimLeft(c.set), c.left) << c.input;
    EXPECT_EQ(String(c.input).TrimRight(c.set), c.right) << c.input;
    EXPECT_EQ(String(c.input).Trim(c.set), c.both) << c.input;
  }
}

TEST(StringTest, ConstructionFromNullAndNarrowText) {
  EXPECT_TRUE(String(static_cast<const wchar_t*>(nullptr)).empty());
  EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
  // The empty literal is narrow text as well, so it takes the same constructor as the null pointer
  // above.
  EXPECT_TRUE(String("").empty());
  // The default code page is UTF-8 here.
  EXPECT_EQ(String("Gr\xC3\xBC\xC3\x9F" "e"), L"Gr\u00FC\u00DFe");
  // Invalid bytes do not lose the rest of the text.
  EXPECT_EQ(String("a\xFFz"), L"a\uFFFDz");
}

// The text is already formatted when a row is built, because the arguments differ in number and
// type from row to row.
struct FormatCase {
  String actual;
  const wchar_t* expected;
};

TEST(StringTest, FormatKeepsTheWindowsMeaning) {
  const String path = L"C:\\Games";
  // In the wide format %s takes wide text and %S narrow text. %c also takes a number, 107 being
  // "k", and a star takes the width from an argument of its own. 2.5 without decimals becomes 2,
  // as an exact half goes to the even neighbour. The row with %1$-3s has the form of the format
  // that TextTable builds.
  const FormatCase cases[] = {
      {String::Format(L"%s\\%s", path, L"logs"), L"C:\\Games\\logs"},
      {String::Format(L"%02d/%02d/%04d", 3, 2, 2025), L"03/02/2025"},
      {String::Format(L"%I64u", std::uint64_t{5368709120}), L"5368709120"},
      {String::Format(L"%08lx", std::uint32_t{0xA1B2}), L"0000a1b2"},
      // %lx takes 32 bits: a wider argument is cut the way the platform reads it.
      {String::Format(L"%08lx", std::uint64_t{0x1FFFFFFFF}), L"ffffffff"},
      {String::Format(L"%X", -1), L"FFFFFFFF"},
      {String::Format(L"(0x%X)\"%s\"", 5u, L""), L"(0x5)\"\""},
      {String::Format(L"%d", std::int64_t{-7}), L"-7"},
      {String::Format(L"%.0f", 2.5), L"2"},
      {String::Format(L"%.2f%s", 1.5, L"KB"), L"1.50KB"},
      {String::Format(L"%-4s|%4s|", L"ab", L"cd"), L"ab  |  cd|"},
      {String::Format(L"%.3s", L"abcdef"), L"abc"},
      {String::Format(L"%c%c", L'o', 107), L"ok"},
      {String::Format(L"%S", "narrow"), L"narrow"},
      {String::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {String::Format(L"100%%"), L"100%"},
      {String::Format(L"%2$s %1$s", L"world", L"hello"), L"hello world"},
      {String::Format(L"%1$-3s  %2$-2s  ", L"a", L"bb"), L"a    bb  "},
      {String::Format(L"%*d", 5, 42), L"   42"},
      {String::Format(L"%u", true), L"1"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The empty text is the only sign of failure, so a caller cannot tell a failed format from one
// that yields nothing, such as the empty format.
TEST(StringTest, MalformedOrMismatchedFormatGivesTheEmptyText) {
  EXPECT_TRUE(String::Format(L"").empty());
  EXPECT_TRUE(String::Format(nullptr).empty());
  EXPECT_TRUE(String::Format(L"%").empty());
  EXPECT_TRUE(String::Format(L"%d").empty());              // missing argument
  EXPECT_TRUE(String::Format(L"%d", L"text").empty());     // text for a number
  EXPECT_TRUE(String::Format(L"%s", 5).empty());           // number for a text
  EXPECT_TRUE(String::Format(L"%k", 5).empty());           // unknown conversion
  EXPECT_TRUE(String::Format(L"%n", 5).empty());           // never honoured
  EXPECT_TRUE(String::Format(L"%1$s %s", L"a", L"b").empty());  // mixed references
}

TEST(StringTest, FormatVReplacesTheContents) {
  String s = L"old";
  const qx::FormatArg args[] = {qx::FormatArg(42)};
  EXPECT_EQ(s.FormatV(L"<%d>", args), L"<42>");
  // One argument does not serve two conversions. The result is empty, so neither the first number
  // nor the earlier contents show through.
  EXPECT_EQ(s.FormatV(L"%d %d", args), L"");
}

TEST(StringTest, CaseConversionChainsAndKeepsLength) {
  String s = L"Stra\u00DFe \u00C4B";
  // The call returns the object itself, which is what lets the calls below be chained.
  EXPECT_EQ(&s.MakeUpper(), &s);
  EXPECT_EQ(s.size(), 9u);
  // The sharp s would need two letters as a capital, so it stays as it is and the length remains
  // 9.
  EXPECT_EQ(s, L"STRA\u00DFE \u00C4B");
  EXPECT_EQ(String(L"\u00C4BC").MakeLower().MakeUpper().MakeLower(), L"\u00E4bc");
}

TEST(StringTest, ToUtf8StopsAtTheFirstZero) {
  EXPECT_EQ(String().ToUtf8(), "");
  EXPECT_EQ(String(L"\u20AC\U0001F600").ToUtf8(), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  String withZero(L"ab");
  // The zero is appended on its own, since text given as a pointer would already end at it.
  withZero.push_back(L'\0');
  withZero += L"cd";
  EXPECT_EQ(withZero.ToUtf8(), "ab");
}

TEST(StringTest, FormatArgumentKinds) {
  // The result has one letter per argument: s for text, d for whole numbers, characters and
  // pointers, f for floating point. The letters follow the order of the arguments, not of the
  // text, so "%2$s %1$d" gives ds. An argument that is never used shows as a dash, and a star
  // counts as an argument.
  const struct {
    const wchar_t* format;
    bool ok;
    const wchar_t* kinds;
  } cases[] = {
      {L"plain", true, L""},
      {L"100%% done", true, L""},
      {L"%s and %S", true, L"ss"},
      {L"%d %I64u %lx %c %p", true, L"ddddd"},
      {L"%.1f / %8.2e %G", true, L"fff"},
      {L"%*d", true, L"dd"},
      {L"%2$s %1$d", true, L"ds"},
      {L"%3$s", true, L"--s"},
      {L"%1$s %s", false, L""},  // positional and sequential mixed
      {L"%", false, L""},
      {L"%n", false, L""},
      {L"100% fertig", true, L"f"},  // "% f" is a conversion with the blank flag
  };
  for (const auto& c : cases) {
    // It starts with some text, so that the rows expecting nothing prove that the call clears it,
    // on failure too.
    std::wstring kinds = L"x";
    EXPECT_EQ(qx::FormatArgumentKinds(c.format, kinds), c.ok) << String(c.format).ToUtf8();
    EXPECT_EQ(kinds, c.kinds) << String(c.format).ToUtf8();
  }
  std::wstring kinds;
  EXPECT_FALSE(qx::FormatArgumentKinds(nullptr, kinds));
}

}  // namespace
