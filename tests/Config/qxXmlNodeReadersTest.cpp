/*
 * Checks the functions that read one value or a list of values out of a parsed XML document into a
 * variable of the caller. Each test loads a small body under an info element, reads from it by
 * path, and then compares the returned flag, the variable and the captured log. The variable
 * starts with a recognisable value, because a read that returns false must leave it untouched.
 * Values that are too long or too many are also handed back as refused nodes, which belong to the
 * loaded document.
 */
#include "Config/qxXmlNodeReaders.h"

#include <gtest/gtest.h>

#include "Config/qxLauncherInfo.h"
#include "Support/LogCapture.h"

namespace {

using qx::String;
using qx::test::LogEntry;
using namespace qx::utils;
using LogEntries = std::vector<LogEntry>;

// The documents come from memory; this path only has to turn up in the expected log messages.
const String kPath = L"/a/prefs.cfg";
constexpr const wchar_t* kNotInteger = L"Scaling is not integer, scaling resetted to default value";

class XmlNodeReadersTest : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE leaves only this helper, not the test that called it. The log is cleared
  // last, so that the tests see nothing but the messages of their own reads.
  void Load(const std::string& body) {
    ASSERT_TRUE(document.load_string(("<info>" + body + "</info>").c_str()));
    log.Clear();
  }

  pugi::xml_document document;
  qx::test::LogCapture log;
};

TEST_F(XmlNodeReadersTest, TextThatIsNoNumberIsReportedAndKeepsTheValue) {
  Load("<max_concurrency>abc</max_concurrency>");
  std::int32_t value = 5;
  EXPECT_FALSE(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/max_concurrency", kPath, &value, 1, 8));
  EXPECT_EQ(value, 5);
  // This message spells the node's place from the document root with backslashes, unlike the list
  // message further down, which repeats the path as it was asked for.
  EXPECT_EQ(log.Entries(), (LogEntries{{1, L"Node #document\\info\\max_concurrency has not a correct type in /a/prefs.cfg"}}));
}

TEST_F(XmlNodeReadersTest, BlanksAroundANumberAreTrimmed) {
  Load("<n>\n4 </n>");
  std::int32_t value = 0;
  EXPECT_TRUE(ReadXmlNodeValue<std::int32_t>(document, L"/info/n", kPath, &value));
  EXPECT_EQ(value, 4);
}

// A number outside the range or the list is well formed, so it is refused without a warning; only
// text that is no number gets one.
TEST_F(XmlNodeReadersTest, RangeAndListDropSilently) {
  const struct {
    const char* text;
    bool inRange;
    bool oneOf;
  } cases[] = {{"0", false, false}, {"1", true, true}, {"2", true, true}, {"3", true, true},
               {"8", true, false},  {"9", false, false}};
  for (const auto& c : cases) {
    Load(std::string("<v>") + c.text + "</v>");
    // -1 is outside 1 to 8, so a value written in spite of a refusal would show.
    std::int32_t ranged = -1;
    EXPECT_EQ(ReadXmlNodeValueInRange<std::int32_t>(document, L"/info/v", kPath, &ranged, 1, 8), c.inRange) << c.text;
    EXPECT_EQ(ranged, c.inRange ? std::stoi(c.text) : -1) << c.text;
    TRANSPORT_TYPE transport = TRANSPORT_HTTP;
    EXPECT_EQ(ReadXmlNodeValueOneOf<TRANSPORT_TYPE>(document, L"/info/v", kPath, &transport,
                                                    {TRANSPORT_TORRENT, TRANSPORT_COMBINED, TRANSPORT_HTTP}),
              c.oneOf)
        << c.text;
    EXPECT_TRUE(log.Empty()) << c.text;
  }
}

TEST_F(XmlNodeReadersTest, MissingNodeWritesNothing) {
  Load("<a>1</a>");
  std::int32_t value = 7;
  EXPECT_FALSE(ReadXmlNodeValue<std::int32_t>(document, L"/info/b", kPath, &value));
  // A path that cannot be parsed as XPath behaves like a missing node: false, nothing written,
  // nothing logged and no exception.
  EXPECT_FALSE(ReadXmlNodeValue<std::int32_t>(document, L"not a path ((", kPath, &value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(log.Empty());
}

TEST_F(XmlNodeReadersTest, SpeedLimitIsCheckedUnsigned) {
  // 0 is taken, then nothing until 1024, and the upper end 1023998976 is included. The text -1
  // still reads as a number, hence no warning; as an unsigned 32-bit value it is 4294967295, far
  // above that end.
  const struct {
    const char* text;
    bool taken;
  } cases[] = {{"0", true},     {"1024", true},        {"1023998976", true}, {"1", false},
               {"1023", false}, {"1023998977", false}, {"-1", false}};
  for (const auto& c : cases) {
    Load(std::string("<s>") + c.text + "</s>");
    // 77 lies in the refused gap between 0 and 1024, so it cannot be confused with a limit that
    // was taken.
    std::uint32_t value = 77;
    EXPECT_EQ(ReadXmlNodeValue<std::uint32_t>(document, L"/info/s", kPath, &value,
                                              [](const std::uint32_t& v) { return IsValidSpeedLimit(v); }),
              c.taken)
        << c.text;
    EXPECT_EQ(value, c.taken ? std::stoul(c.text) : 77u) << c.text;
    EXPECT_TRUE(log.Empty()) << c.text;
  }
}

TEST_F(XmlNodeReadersTest, Booleans) {
  const struct {
    const char* text;
    bool taken;
    bool value;
    std::size_t warnings;
  } cases[] = {{"0", true, false, 0}, {"1", true, true, 0}, {"2", false, true, 1}, {"true", false, true, 1}};
  // Only 0 and 1 are booleans. The variable starts as true, so the row with 0 proves the write,
  // and the rows with 2 and "true" prove that a refused text leaves it alone.
  for (const auto& c : cases) {
    Load(std::string("<b>") + c.text + "</b>");
    bool value = true;
    EXPECT_EQ(ReadXmlNodeValue<bool>(document, L"/info/b", kPath, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(log.Count(1, L"has not a correct type"), c.warnings) << c.text;
  }
}

TEST_F(XmlNodeReadersTest, TextsAndScaling) {
  Load("<t/><w></w><x>7</x><y>3</y>");
  String text = L"old";
  // An empty element is a value for a String: the read succeeds and replaces the old text with an
  // empty one, where a missing node would have kept it.
  EXPECT_TRUE(ReadXmlNodeValue<String>(document, L"/info/t", kPath, &text));
  EXPECT_EQ(text, L"");

  const struct {
    const wchar_t* location;
    WINDOW_SCALING value;
    std::size_t warnings;
  } cases[] = {{L"/info/w", WINDOW_SCALING_100, 1}, {L"/info/x", WINDOW_SCALING_100, 0}, {L"/info/y", WINDOW_SCALING_150, 0}};
  // Scaling differs from plain integers: an unusable text still counts as read and overwrites the
  // variable with 100%. The 7 becomes step 1 instead of being refused by the range, and the empty
  // text gives the scaling warning but not the one about the type.
  for (const auto& c : cases) {
    log.Clear();
    WINDOW_SCALING value = WINDOW_SCALING_200;
    EXPECT_TRUE(ReadXmlNodeValueInRange<WINDOW_SCALING>(document, c.location, kPath, &value, WINDOW_SCALING_DEFAULT,
                                                        WINDOW_SCALING_200));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(log.Count(1, kNotInteger), c.warnings);
    EXPECT_EQ(log.Count(1, L"has not a correct type"), 0u);
  }
}

TEST_F(XmlNodeReadersTest, NodeLists) {
  Load("<patch_info_urls><item>http://a</item><item/><item> http://c </item></patch_info_urls>");
  std::list<String> urls = {L"old"};
  EXPECT_TRUE(ReadXmlNodeList(document, L"/info/patch_info_urls/item", kPath, &urls, 3));
  // The old entry is replaced, the empty item keeps its place as an empty text, and blanks around
  // an item are trimmed. Three items with a limit of three are not too many, so the log stays
  // empty.
  EXPECT_EQ(urls, (std::list<String>{L"http://a", L"", L"http://c"}));
  EXPECT_TRUE(log.Empty());

  // Beyond the most that are taken: the first ones, and a word about the others,
  // which go to the refused nodes.
  RefusedNodes refused;
  EXPECT_TRUE(ReadXmlNodeList(document, L"/info/patch_info_urls/item", kPath, &urls, 2, {}, &refused));
  EXPECT_EQ(urls, (std::list<String>{L"http://a", L""}));
  ASSERT_EQ(refused.size(), 1u);
  // Nodes are compared by identity, so this must be the very node in the loaded tree. Such handles
  // are good only until the next Load, which replaces that tree.
  EXPECT_EQ(refused[0], document.child("info").child("patch_info_urls").last_child());
  EXPECT_EQ(log.Entries(), (LogEntries{{1, L"Node /info/patch_info_urls/item in /a/prefs.cfg has 3 items: the first 2 are "
                                    L"used; the other 1 are not used, and kept in the file as they are"}}));

  Load("<patch_info_urls/>");
  // A list element without items counts as missing, and the two entries of the previous read stay.
  EXPECT_FALSE(ReadXmlNodeList(document, L"/info/patch_info_urls/item", kPath, &urls, 3));
  EXPECT_EQ(urls.size(), 2u);
}

TEST_F(XmlNodeReadersTest, AValueLongerThanAnyRealOneIsRefused) {
  for (const std::size_t length : {kLongestValue, kLongestValue + 1}) {
    // The blanks around the text do not count towards its length: with 4096 letters the raw text
    // has 4098 characters and is still taken.
    Load("<t> " + std::string(length, 'x') + " </t>");
    String text = L"old";
    const bool taken = length <= kLongestValue;
    RefusedNodes refused;
    EXPECT_EQ(ReadXmlNodeValue<String>(document, L"/info/t", kPath, &text, {}, &refused), taken) << length;
    EXPECT_EQ(text, taken ? String(std::wstring(length, L'x')) : String(L"old")) << length;
    // The numbers are written out here, so a change of kLongestValue needs a change of this text.
    const LogEntries said = {{1, L"Node #document\\info\\t in /a/prefs.cfg is longer than 4096 characters (4097): not "
                          L"used, and kept in the file as it is"}};
    EXPECT_EQ(log.Entries(), taken ? LogEntries{} : said) << length;
    EXPECT_EQ(refused, taken ? RefusedNodes{} : RefusedNodes{document.child("info").child("t")}) << length;
  }
}

TEST(NodeValidatorsTest, RangeAndList) {
  // Both ends belong to the range, and enumeration values are compared in the same way as
  // integers.
  EXPECT_TRUE(IsInRange(1, 1, 8));
  EXPECT_TRUE(IsInRange(8, 1, 8));
  EXPECT_FALSE(IsInRange(0, 1, 8));
  EXPECT_FALSE(IsInRange(9, 1, 8));
  EXPECT_TRUE(IsInRange(WINDOW_SCALING_125, WINDOW_SCALING_DEFAULT, WINDOW_SCALING_200));
  EXPECT_TRUE(IsOneOf(2, {1, 3, 2}));
  EXPECT_FALSE(IsOneOf(0, {1, 3, 2}));
  // An empty list accepts nothing; it does not mean that there is no restriction.
  EXPECT_FALSE(IsOneOf(0, {}));
}

}  // namespace
