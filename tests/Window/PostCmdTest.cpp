/*
 * Feeds form bodies and addresses to LauncherPostCmdCreator and checks the PostCmd that comes
 * back: a command index and a map of decoded fields. Parse is the common way in, and it gives null
 * when the address is refused. The table of bodies covers splitting, decoding, length limits and
 * unknown commands, while the single tests cover the address check, reading by name and the order
 * of the command table. Index and fields are settled separately, so a body can yield fields with
 * index -1, or an index although one of its fields was dropped.
 */
#include "Window/qxPostCmd.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Window/LauncherPostCmdCreator.h"

namespace {

using qx::String;
using qx::http::PostCmd;
using Fields = std::map<std::wstring, String>;

constexpr const wchar_t* kPostCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

// The creator lives only for this call, so the returned command has to stand on its own. The
// caller owns it and must expect null for an address that is not accepted.
std::unique_ptr<PostCmd> Parse(const std::string& body, const wchar_t* url = kPostCommandUrl) {
  QXLauncherWnd::LauncherPostCmdCreator creator;
  return std::unique_ptr<PostCmd>(creator.CreatePostCmd(url, body));
}

struct BodyCase {
  const char* name;
  std::string body;
  // The position in the command table, or -1 when the body names no known command.
  std::int32_t index;
  Fields fields;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BodyCase. Failures then show the case's name instead of a dump of the whole struct.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class PostCmdBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(PostCmdBodyTest, ParsesToIndexAndFields) {
  const BodyCase& c = GetParam();
  const auto command = Parse(c.body);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->index, c.index);
  // Comparing whole maps also catches fields that should have been dropped or skipped.
  EXPECT_EQ(command->fields, c.fields);
}

// The two lengths on either side of the limit: 2047 characters are kept, 2048 make the field
// disappear.
const std::string kLongValue(2047, 'a');
const std::string kTooLongValue(2048, 'a');

// Splitting comes before decoding, so %26 inside a value does not start a new field. In
// "100%25+%zz%4" only %25 and the plus are decoded, giving "100% %zz%4". With cmd given twice the
// map keeps the first value, PCMD_ON_PLAY, but the index is that of the last, 2. BodyEndsAtNul
// passes the length 34 (16 characters, the NUL, 17 more), because a string built from the bare
// literal would already end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PostCmdBodyTest,
    ::testing::Values(
        BodyCase{"Empty", "", -1, {}},
        BodyCase{"CommandOnly", "cmd=PCMD_ON_LOAD_LAUNCHER", 8, {{L"cmd", L"PCMD_ON_LOAD_LAUNCHER"}}},
        BodyCase{"EveryCommandNameHasItsIndex", "cmd=PCMD_ON_OPEN_PORTS", 14, {{L"cmd", L"PCMD_ON_OPEN_PORTS"}}},
        BodyCase{"EncodedAddress", "cmd=PCMD_ON_OPEN_URI&uri=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc%26d%3De", 9,
                 {{L"cmd", L"PCMD_ON_OPEN_URI"}, {L"uri", L"https://example.com/a?b=c&d=e"}}},
        BodyCase{"PlusIsABlank", "cmd=PCMD_ON_PLAY&launch_options=a+b", 0,
                 {{L"cmd", L"PCMD_ON_PLAY"}, {L"launch_options", L"a b"}}},
        BodyCase{"EncodedPlusStaysAPlus", "cmd=PCMD_ON_PLAY&launch_options=1%2B2", 0,
                 {{L"cmd", L"PCMD_ON_PLAY"}, {L"launch_options", L"1+2"}}},
        BodyCase{"EscapesAreUtf8", "cmd=PCMD_ON_MAILTO&addr=%C3%BC%E2%82%AC%F0%9F%98%80", 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"addr", L"\u00fc\u20ac\U0001F600"}}},
        BodyCase{"MarkupCharactersArriveUnchanged", "cmd=PCMD_ON_MAILTO&addr=%22q%22+%26+%3Cb%3E+%27", 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"addr", L"\"q\" & <b> '"}}},
        BodyCase{"BadEscapesStayAsWritten", "cmd=PCMD_ON_MAILTO&addr=100%25+%zz%4", 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"addr", L"100% %zz%4"}}},
        BodyCase{"NotUtf8IsDropped", "cmd=PCMD_ON_MAILTO&addr=%FF%FE", 11, {{L"cmd", L"PCMD_ON_MAILTO"}}},
        BodyCase{"EncodedNameIsDecoded", "cm%64=PCMD_ON_EXIT&launch%5Foptions=x", 1,
                 {{L"cmd", L"PCMD_ON_EXIT"}, {L"launch_options", L"x"}}},
        BodyCase{"EmptyPiecesAreSkipped", "&&cmd=PCMD_ON_EXIT&&x=1&", 1, {{L"cmd", L"PCMD_ON_EXIT"}, {L"x", L"1"}}},
        BodyCase{"PieceWithoutEqualsIsSkipped", "cmd=PCMD_ON_EXIT&flag&y=", 1,
                 {{L"cmd", L"PCMD_ON_EXIT"}, {L"y", L""}}},
        BodyCase{"FirstEqualsSplits", "cmd=PCMD_ON_OPEN_URI&uri=a=b=c", 9,
                 {{L"cmd", L"PCMD_ON_OPEN_URI"}, {L"uri", L"a=b=c"}}},
        BodyCase{"RepeatedFieldKeepsItsFirstValue", "cmd=PCMD_ON_PLAY&launch_options=one&launch_options=two", 0,
                 {{L"cmd", L"PCMD_ON_PLAY"}, {L"launch_options", L"one"}}},
        BodyCase{"LastCommandDecides", "cmd=PCMD_ON_PLAY&cmd=PCMD_ON_EXIT_YES", 2, {{L"cmd", L"PCMD_ON_PLAY"}}},
        BodyCase{"LowerCaseNameIsNoCommand", "cmd=pcmd_on_exit", -1, {{L"cmd", L"pcmd_on_exit"}}},
        BodyCase{"UnknownCommand", "cmd=PCMD_ON_CHANGE_LANG&lang=de", -1,
                 {{L"cmd", L"PCMD_ON_CHANGE_LANG"}, {L"lang", L"de"}}},
        BodyCase{"NameWithBlanksIsNoCommand", "cmd=PCMD_ON_EXIT+", -1, {{L"cmd", L"PCMD_ON_EXIT "}}},
        BodyCase{"LongestValueIsKept", "cmd=PCMD_ON_MAILTO&addr=" + kLongValue, 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"addr", String(kLongValue.c_str())}}},
        BodyCase{"TooLongValueIsDroppedTheRestStays", "cmd=PCMD_ON_MAILTO&addr=" + kTooLongValue + "&x=1", 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"x", L"1"}}},
        BodyCase{"BodyEndsAtNul", std::string("cmd=PCMD_ON_EXIT\0&cmd=PCMD_ON_PLAY", 34), 1,
                 {{L"cmd", L"PCMD_ON_EXIT"}}},
        BodyCase{"EscapedNulEndsTheValue", "cmd=PCMD_ON_MAILTO&addr=ab%00cd", 11,
                 {{L"cmd", L"PCMD_ON_MAILTO"}, {L"addr", L"ab"}}}));

// The limit counts decoded characters, not the length of the body: 2047 times "%41" is 6141
// characters of input and still fits. One more escape makes 2048 and the field is dropped, yet the
// command keeps its index.
TEST(PostCmdTest, EscapedValueOfMaximumLengthIsKept) {
  std::string encoded;
  for (int i = 0; i < 2047; ++i) encoded += "%41";
  const auto kept = Parse("cmd=PCMD_ON_MAILTO&addr=" + encoded);
  EXPECT_EQ(String(kept->GetValue(L"addr")).size(), 2047u);
  const auto dropped = Parse("cmd=PCMD_ON_MAILTO&addr=" + encoded + "%41");
  EXPECT_FALSE(dropped->HasValue(L"addr"));
  EXPECT_EQ(dropped->index, 11);
}

TEST(PostCmdTest, AddressMustContainTheCommandMark) {
  // "altv_launcher/" and "launcher.htm" do not count as the mark; it has to be "irv_launcher:"
  // with its colon.
  EXPECT_EQ(Parse("cmd=PCMD_ON_EXIT", L"res://altv_launcher/htm/altv/html/localized/en/launcher.htm"), nullptr);
  EXPECT_EQ(Parse("cmd=PCMD_ON_EXIT", L""), nullptr);
  EXPECT_EQ(Parse("cmd=PCMD_ON_EXIT", nullptr), nullptr);
  // Containment, not a prefix: the engine resolves the form's action against the page.
  const auto inside = Parse("cmd=PCMD_ON_EXIT", L"something before irv_launcher: and after");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->index, 1);
  const auto bare = Parse("cmd=PCMD_ON_EXIT", L"irv_launcher:");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->index, 1);
}

TEST(PostCmdTest, ValuesAreReadByName) {
  const auto command = Parse("cmd=PCMD_ON_STARTDRAG&x=12&y=");
  ASSERT_NE(command, nullptr);
  EXPECT_STREQ(command->GetValue(L"x"), L"12");
  // An empty value is an empty string, a missing one a null pointer. Code that reads a field must
  // tell the two apart before it uses the text.
  EXPECT_STREQ(command->GetValue(L"y"), L"");
  EXPECT_EQ(command->GetValue(L"z"), nullptr);
  EXPECT_EQ(command->GetValue(nullptr), nullptr);
  EXPECT_TRUE(command->HasValue(L"y"));
  EXPECT_FALSE(command->HasValue(L"z"));
}

// The index is the place in this list, so a name put in the middle would shift each later number,
// and the indices expected by the body cases with them. Both directions are checked: name to index
// and index to name.
TEST(PostCmdTest, CommandTableInIndexOrder) {
  QXLauncherWnd::LauncherPostCmdCreator creator;
  const wchar_t* names[] = {L"PCMD_ON_PLAY",          L"PCMD_ON_EXIT",          L"PCMD_ON_EXIT_YES",
                            L"PCMD_ON_CANCEL",        L"PCMD_ON_CONTINUE",      L"PCMD_ON_RETRY",
                            L"PCMD_ON_MINIMIZE",      L"PCMD_ON_STARTDRAG",     L"PCMD_ON_LOAD_LAUNCHER",
                            L"PCMD_ON_OPEN_URI",      L"PCMD_ON_OPEN_LOCAL_URI", L"PCMD_ON_MAILTO",
                            L"PCMD_ON_CHANGE_OPTIONS", L"PCMD_ON_LAUNCH_INTEGRITY", L"PCMD_ON_OPEN_PORTS"};
  for (std::int32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(creator.GetCommandIndex(names[i]), i) << i;
    EXPECT_STREQ(QXLauncherWnd::LauncherPostCmdCreator::GetCommandName(i), names[i]);
  }
  // Names are matched whole and without trimming, hence "PCMD_ON_PLAY " with its trailing blank is
  // no command.
  for (const wchar_t* other : {L"", L"PCMD_ON_CHANGE_LANG", L"PCMD_ON_CHANGE_CONTENT", L"PCMD_ON_PLAY ", L"cmd"})
    EXPECT_EQ(creator.GetCommandIndex(other), -1);
  EXPECT_EQ(creator.GetCommandIndex(nullptr), -1);
  // 14 is the last valid index; one past either end gives null.
  EXPECT_EQ(QXLauncherWnd::LauncherPostCmdCreator::GetCommandName(15), nullptr);
  EXPECT_EQ(QXLauncherWnd::LauncherPostCmdCreator::GetCommandName(-1), nullptr);
  EXPECT_STREQ(creator.GetUrlPrefix(), L"irv_launcher:");
}

}  // namespace
