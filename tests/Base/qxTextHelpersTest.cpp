/*
 * Checks the helpers that make text for people and for pages: UTF-8 decoding, error lines, sizes,
 * escaping for scripts and HTML, plain text from HTML, and a table with aligned columns.
 * EscapeHtml and PlainTextOfHtml are held to each other, as escaped text has to come back
 * unchanged. WrapDialogPath uses the same escaping for the path it puts into its own markup. Error
 * texts are looked up both by plain system codes and by HRESULT values.
 */
#include "Base/qxTextHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Base/qxTextTable.h"

namespace {

using namespace qx::utils;
using qx::String;

TEST(TextHelpersTest, DecodeUtf8AcceptsAndRejects) {
  EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC"), L"\u20AC");
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80"), L"\U0001F600");
  // These two bytes are a long form of the zero character, so the result is one character long and
  // not empty.
  EXPECT_EQ(DecodeUtf8(std::string("\xC0\x80", 2)), std::wstring(1, L'\0'));  // overlong is accepted
  EXPECT_EQ(DecodeUtf8("plain"), L"plain");
  // In this order: a continuation byte on its own, a surrogate (U+D800), a value above U+10FFFF, a
  // five-byte form, a sequence cut short, and one whose second byte is no continuation.
  for (const std::string& bad : {std::string("\x80"), std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                                std::string("\xF8\x88\x80\x80\x80"), std::string("\xE2\x82"),
                                std::string("\xE2\x41\x82")}) {
    try {
      DecodeUtf8(bad);
      // Reached only if the call returned instead of throwing.
      ADD_FAILURE() << "accepted a bad sequence";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "not a UTF-8 string");
    }
  }
}

TEST(TextHelpersTest, ErrorTexts) {
  std::uint32_t win32 = 99;
  // An upper half of 8007 marks a wrapped system error, and the lower 16 bits are its code, here
  // 5. 0x80004005 belongs to another facility and has no such code, so it is refused.
  EXPECT_TRUE(Win32FromHResult(0x80070005, win32));
  EXPECT_EQ(win32, 5u);
  EXPECT_TRUE(Win32FromHResult(0, win32));
  EXPECT_EQ(win32, 0u);
  EXPECT_FALSE(Win32FromHResult(0x80004005, win32));

  const String denied = GetSystemErrorText(5);
  EXPECT_FALSE(denied.empty());
  // The wrapped code is taken apart first, so both forms of error 5 give the same text.
  EXPECT_EQ(GetSystemErrorText(0x80070005), denied);
  // Codes of no errno have the system's texts too, so that no error line ends empty.
  EXPECT_EQ(GetSystemErrorText(0x80004005), L"Unspecified error");
  EXPECT_EQ(GetSystemErrorText(0x8007000D), L"The data is invalid.");
  // An unknown code gives the empty text.
  EXPECT_TRUE(GetSystemErrorText(0x12345).empty());
  // With an empty or null prefix the line starts at "Error", without the full stop that
  // FormatErrorTextWithPrefix would put there.
  EXPECT_EQ(FormatErrorText(L"", 5), L"Error(0x00000005): " + denied);
  EXPECT_EQ(FormatErrorText(L"Copy failed", 5), L"Copy failed. Error(0x00000005): " + denied);
  EXPECT_EQ(FormatErrorText(nullptr, 0x80004005), L"Error(0x80004005): Unspecified error");
}

TEST(TextHelpersTest, DialogPathAndSizes) {
  // The long-path prefix of Windows is dropped for display.
  EXPECT_EQ(WrapDialogPath(L"\\\\?\\C:\\Games\\a.txt"), L"<span class=\"ui-dialog-path\">C:\\Games\\a.txt</span>");
  EXPECT_EQ(WrapDialogPath(L"/games/a.txt"), L"<span class=\"ui-dialog-path\">/games/a.txt</span>");
  // The unit changes at exactly 1048576 bytes. One byte less is still shown in KB and rounds up to
  // 1024.00. A null suffix adds nothing.
  const struct {
    std::uint32_t bytes;
    const wchar_t* suffix;
    const wchar_t* text;
  } sizes[] = {{1536, nullptr, L"1.50KB"},     {1048576, nullptr, L"1.00MB"}, {524288, L"/s", L"512.00KB/s"},
               {1048575, nullptr, L"1024.00KB"}, {0, nullptr, L"0.00KB"}};
  for (const auto& s : sizes) EXPECT_EQ(FormatSize(s.bytes, s.suffix), s.text);
}

TEST(TextHelpersTest, ScriptStringEscaping) {
  // Characters outside a small permitted set become a backslash, a u and four hex digits, so that
  // quotes, brackets and line ends cannot close the script string. A character above 16 bits needs
  // two such groups: U+1F600 becomes d83d and de00.
  const struct {
    const wchar_t* text;
    const wchar_t* escaped;
  } cases[] = {
      {L"https://x.example/a-b_c.~?q=1&r=%20#top", L"https://x.example/a-b_c.~?q=1\\u0026r=%20#top"},
      {L"');alert(1);//", L"\\u0027\\u0029;alert\\u00281\\u0029;//"},
      {L"\\ \"<>\n", L"\\u005c\\u0020\\u0022\\u003c\\u003e\\u000a"},
      {L"\u00e9\U0001F600", L"\\u00e9\\ud83d\\ude00"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeScriptString(c.text), c.escaped);
  EXPECT_EQ(EscapeScriptString(nullptr), L"");
}

TEST(TextHelpersTest, Sha1HexUsesWordsZeroOneThreeThreeFour) {
  // This is not the standard SHA-1 text of "abc". The digest's fourth word, 7850C26C, appears
  // twice and takes the place of the third, so the result does not match the output of other
  // tools, though its length is still 40.
  EXPECT_EQ(Sha1Hex("abc", 3), "A9993E364706816A7850C26C7850C26C9CD0D89D");
  EXPECT_EQ(Sha1Hex("", 0).size(), 40u);
}

TEST(TextTableTest, AlignedColumns) {
  TextTable table;
  EXPECT_EQ(table.BuildFormat(), L"");
  EXPECT_EQ(table.ToString(), L"");
  // A table without rows has no columns, so even index 0 is out of range.
  EXPECT_THROW(table.GetColumnWidth(0), std::logic_error);
  table.AddRow({L"a", L"bb"});
  table.AddRow({L"ccc", L"d"});
  EXPECT_EQ(table.GetColumnWidth(0), 3u);
  // Each width is that of the longest cell, "ccc" and "bb", and two blanks follow every column. In
  // the first row "a" is therefore followed by two blanks of padding and two of spacing.
  EXPECT_EQ(table.BuildFormat(), L"%1$-3s  %2$-2s  ");
  EXPECT_EQ(table.ToString(), L"a    bb  \r\nccc  d   \r\n");
  try {
    // The first row fixed the number of columns at two.
    table.AddRow({L"x"});
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "All rows should have equal number of columns!");
  }
  try {
    // The columns are 0 and 1, so 2 is the first index that fails.
    table.GetColumnWidth(2);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No such column!");
  }
}

}  // namespace

namespace {

TEST(PlainTextOfHtmlTest, LineBreaksBecomeLineEndsOtherTagsGoAndReferencesAreResolved) {
  using qx::utils::PlainTextOfHtml;
  struct Case {
    const wchar_t* html;
    const wchar_t* plain;
  };
  // Line break tags count in either case and with or without a slash, while other tags vanish
  // together with their attributes. Characters that come from references are not read as markup
  // again, so an escaped script tag stays visible as text. A less-than sign before a blank opens
  // no tag, and an unknown reference is kept.
  const Case cases[] = {
      {L"Critical error.<br>Unable to download.<BR>Footer", L"Critical error.\nUnable to download.\nFooter"},
      {L"Path <span class=\"ui-dialog-path\">/a &amp; b</span><br/>x", L"Path /a & b\nx"},
      {L"<a class=\"customer_support_link\" href=\"https://x/?a=1&amp;b=2\">Support</a>", L"Support"},
      {L"&lt;script&gt; &quot;q&quot; &#39;s&#39; &copy;", L"<script> \"q\" 's' &copy;"},
      {L"a < b", L"a < b"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainTextOfHtml(c.html), qx::String(c.plain)) << c.html;
  // What EscapeHtml makes comes back whole.
  const wchar_t* text = L"<b> & \"it's\"";
  EXPECT_EQ(PlainTextOfHtml(qx::utils::EscapeHtml(text).c_str()), qx::String(text));
}

TEST(EscapeHtmlTest, MarkupCharactersBecomeReferences) {
  using qx::utils::EscapeHtml;
  // Five characters are replaced: both angle brackets, the ampersand and both quotes. The
  // ampersand of a new reference must not be escaped again, or the page would show the reference
  // instead of the character.
  EXPECT_EQ(EscapeHtml(L"<script>alert('x')</script> & \"y\""),
            L"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;y&quot;");
  EXPECT_EQ(EscapeHtml(L"plain"), L"plain");
  EXPECT_EQ(EscapeHtml(nullptr), L"");
}

TEST(EscapeHtmlTest, DialogPathIsEscapedInsideItsSpan) {
  // Only the path is escaped, as the span around it has to remain markup. Unescaped, the angle
  // brackets in this file name would act as a tag.
  EXPECT_EQ(qx::utils::WrapDialogPath(L"/games/<b>&co.txt"),
            L"<span class=\"ui-dialog-path\">/games/&lt;b&gt;&amp;co.txt</span>");
}

// Where no page shows the page's texts, they read as the page would show them.
TEST(PlainTextOfHtmlTest, ReadsThePagesMarkupAsItsText) {
  using qx::utils::PlainTextOfHtml;
  // A tag whose name merely starts with br makes no line end and is dropped like other tags.
  // Numeric references may be hexadecimal, 41 being "A", and one without valid digits is left as
  // written.
  const struct {
    const wchar_t* html;
    const wchar_t* plain;
  } cases[] = {
      {L"Not enough space on disk \"<span class=\"ui-dialog-path\">/g&amp;co</span>\".<BR>1.50 MB required.",
       L"Not enough space on disk \"/g&co\".\n1.50 MB required."},
      {L"ERROR<br>text<br/>more<br />end", L"ERROR\ntext\nmore\nend"},
      {L"<a href=\"https://support.example/?a=1&amp;b=2\">Support</a>", L"Support"},
      {L"&lt;b&gt; &quot;x&quot; &#39;y&#39; &#x41;&nbsp;z", L"<b> \"x\" 'y' A z"},
      {L"<bdi>kept</bdi> <brx>", L"kept "},
      // What is no markup stays as it is.
      {L"a & b; &unknown; &#xZZ; 5 < 6", L"a & b; &unknown; &#xZZ; 5 < 6"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlainTextOfHtml(c.html), qx::String(c.plain)) << qx::String(c.html).ToUtf8();
  }
  EXPECT_EQ(PlainTextOfHtml(nullptr), L"");
}

}  // namespace
