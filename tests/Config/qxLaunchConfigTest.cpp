/*
 * Checks how launch types are read from XML, narrowed to the supported ones, and turned into
 * client switches and a JSON list for the page. Load fills the declared types, SetSupportedTypes
 * picks from them, and the command line, text and page list are built from that choice, so the
 * calls must come in this order. Descriptions come from the localized resources, through ids
 * derived from the type name. Those resources and the language source are shared by the whole
 * process, which is why the fixture sets them up and restores the source.
 */
#include "Config/qxLaunchConfig.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using qx::LaunchConfig;
using qx::String;
using qx::test::LogEntry;
using Names = LaunchConfig::NameSet;
using LogEntries = std::vector<LogEntry>;

class LaunchConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts the page list and the description ids look up.
    qx::utils::LocalizedResources::Instance().LoadFromUrl(
        L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
    // An empty path loads the built-in types. The log is cleared afterwards so that tests can
    // compare its full contents.
    config.Load(String());
    log.Clear();
  }
  // A test may have set a language source of its own: the preferences' one comes back.
  void TearDown() override { qx::utils::InstallPreferencesSources(); }

  qx::test::TempDir dir;
  qx::test::LogCapture log;
  LaunchConfig config;
};

TEST_F(LaunchConfigTest, BuiltInTypes) {
  const LaunchConfig::LAUNCH_TYPES& declared = config.GetDeclared();
  EXPECT_EQ(declared.order, (std::vector<String>{L"default", L"safe", L"reset_graphics"}));
  const struct {
    const wchar_t* name;
    const wchar_t* command;
    bool selectable, isDefault;
  } types[] = {{L"default", L"", false, true}, {L"safe", L"safe", true, false}, {L"reset_graphics", L"rg", true, false}};
  for (const auto& t : types) {
    const LaunchConfig::LAUNCH_TYPE type = config.GetType(t.name);
    EXPECT_EQ(type.name, t.name);
    EXPECT_EQ(type.command, t.command);
    EXPECT_EQ(type.selectable, t.selectable);
    EXPECT_EQ(type.isDefault, t.isDefault);
  }
  // An unknown name gives a blank record with both flags off instead of an exception, so an empty
  // name is how a caller recognizes it.
  const LaunchConfig::LAUNCH_TYPE unknown = config.GetType(L"turbo");
  EXPECT_TRUE(unknown.name.empty() && unknown.command.empty());
  EXPECT_FALSE(unknown.selectable || unknown.isDefault);
  // Loading alone supports nothing, not even the default type; that takes a call to
  // SetSupportedTypes.
  EXPECT_TRUE(config.GetSupported().empty());
}

// A selectable type adds its switch only when it is both supported and chosen. The default type
// has an empty command here and so leaves no lone dash. The switches come out sorted, with -rg
// before -safe, although safe is declared first.
TEST_F(LaunchConfigTest, ClientSwitches) {
  const struct {
    Names supported;
    Names chosen;
    const wchar_t* switches;
  } cases[] = {
      {{}, {}, L""},
      {{}, {L"safe"}, L""},  // chosen but not supported
      {{L"safe"}, {}, L""},
      {{L"safe"}, {L"safe"}, L"-safe"},
      {{L"safe", L"reset_graphics"}, {L"reset_graphics"}, L"-rg"},
      {{L"safe", L"reset_graphics"}, {L"safe", L"reset_graphics"}, L"-rg -safe"},
      {{L"safe", L"reset_graphics"}, {L"safe", L"reset_graphics", L"default", L"turbo"}, L"-rg -safe"},
      {{L"reset_graphics"}, {L"safe", L"reset_graphics"}, L"-rg"},
  };
  for (const auto& c : cases) {
    // Each call replaces the earlier set. In the last row safe is no longer supported, although
    // the rows before it had it, so its switch is gone.
    config.SetSupportedTypes(c.supported);
    EXPECT_EQ(config.BuildCommandLine(c.chosen), c.switches);
  }
}

// Default types are added to whatever is requested, so an empty request still yields default. The
// text follows the order of declaration: asking for reset_graphics and safe gives
// default;safe;reset_graphics. Unknown names are dropped and reported together in one sorted
// warning, and Safe is among them because case matters.
TEST_F(LaunchConfigTest, SupportedTypes) {
  const struct {
    Names requested;
    Names supported;
    const wchar_t* text;
    LogEntries log;
  } cases[] = {
      {{}, {L"default"}, L"default", {}},
      {{L"safe"}, {L"default", L"safe"}, L"default;safe", {}},
      {{L"reset_graphics", L"safe"}, {L"default", L"reset_graphics", L"safe"}, L"default;safe;reset_graphics", {}},
      {{L"turbo", L"safe", L"Safe"}, {L"default", L"safe"}, L"default;safe",
       {{1, L"Value(s) 'Safe, turbo' in tag /info/supported_launch_types unknown"}}},
  };
  for (const auto& c : cases) {
    log.Clear();
    config.SetSupportedTypes(c.requested);
    EXPECT_EQ(config.GetSupported(), c.supported);
    EXPECT_EQ(config.GetSupportedTypesText(), c.text);
    EXPECT_EQ(log.Entries(), c.log);
  }
}

// A launch.xml of our own.
void ParseText(LaunchConfig& config, const std::string& xml) {
  // The directory is local to this call, so Load has to read all it needs from the file before it
  // returns.
  qx::test::TempDir dir;
  config.Load(dir.WriteFile("launch.xml", xml));
}

TEST_F(LaunchConfigTest, DefaultTypesSwitchOnEveryLaunch) {
  ParseText(config, "<protocol><types><type name=\"base\" command=\"fast\" default=\"1\" selectable=\"0\"/>"
                    "<type name=\"safe\" command=\"safe\"/></types></protocol>");
  config.SetSupportedTypes({});
  EXPECT_EQ(config.GetSupportedTypesText(), L"base");
  // base is neither requested nor chosen, and cannot be selected, yet its switch is there because
  // the type is marked default.
  EXPECT_EQ(config.BuildCommandLine({}), L"-fast");
  config.SetSupportedTypes({L"safe"});
  EXPECT_EQ(config.BuildCommandLine({L"safe"}), L"-fast -safe");
}

// A repeated name stays twice in the order, while a lookup by name finds the first record. XML
// comments and elements other than type are passed over.
TEST_F(LaunchConfigTest, RepeatsAndOddAttributes) {
  ParseText(config, "<protocol name=\"launch\"><types><!-- c --><type name=\"d\" default=\"true\"/>"
                    "<type name=\"twice\" command=\"first\"/><type name=\"twice\" command=\"second\"/>"
                    "<type name=\"odd\" command=\"o\" selectable=\"yes\" default=\"2\"/>"
                    "<other name=\"x\"/></types></protocol>");
  EXPECT_EQ(config.GetDeclared().order, (std::vector<String>{L"d", L"twice", L"twice", L"odd"}));
  EXPECT_EQ(config.GetType(L"twice").command, L"first");
  // The fallback differs by attribute: selectable becomes true and default becomes false. The word
  // true, as on d, is readable.
  EXPECT_TRUE(config.GetType(L"odd").selectable);  // an unreadable word counts as absent
  EXPECT_FALSE(config.GetType(L"odd").isDefault);
  config.SetSupportedTypes({L"twice"});
  // Text and page list walk the order of declaration, so the repeated name appears twice in both,
  // and the JSON has the same key two times. d is on the page because a missing selectable counts
  // as true.
  EXPECT_EQ(config.GetSupportedTypesText(), L"d;twice;twice");
  EXPECT_EQ(config.GetPageList(),
            L"{\"launch_types\":{\"d\":{\"description_heading\":\"\",\"description_paragraph\":\"\"},"
            L"\"twice\":{\"description_heading\":\"\",\"description_paragraph\":\"\"},"
            L"\"twice\":{\"description_heading\":\"\",\"description_paragraph\":\"\"}}}\n");
}

// A file without a default type is still used: its single type remains declared and the built-in
// three do not replace it.
TEST_F(LaunchConfigTest, MissingDefaultTypeIsLoggedOnly) {
  ParseText(config, "<protocol><types><type name=\"safe\" command=\"safe\"/></types></protocol>");
  EXPECT_EQ(config.GetDeclared().order.size(), 1u);
  EXPECT_EQ(log.Count(2, L"Invalid launch configuration: default type not specified."), 1u);
}

TEST_F(LaunchConfigTest, BadCustomFilesFallBackToTheBuiltInOne) {
  const struct {
    const char* name;
    const char* xml;  // null: no file
    const char* error;
  } cases[] = {
      {"missing file", nullptr, "cannot open file"},
      {"no types", "<protocol><kinds/></protocol>", "protocol.types"},
      {"type without name", "<protocol><types><type command=\"x\"/></types></protocol>", "<xmlattr>.name"},
      {"not XML", "<protocol><types>", "launch.xml"},
  };
  for (const auto& c : cases) {
    // The fixture's config already holds the three built-in types and would pass the count below
    // even if nothing were loaded. A new object proves that the fallback happened.
    LaunchConfig fresh;
    log.Clear();
    const std::wstring path = c.xml ? dir.WriteFile("launch.xml", c.xml) : dir.Wide("absent.xml");
    fresh.Load(path);
    EXPECT_EQ(fresh.GetDeclared().order.size(), 3u) << c.name;
    const LogEntries entries = log.Entries();
    // Fatal on purpose, since the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u) << c.name;
    EXPECT_EQ(entries[0], (LogEntry{0, L"Using custom launch.xml configuration path: " + path}));
    EXPECT_EQ(entries[1].level, 1) << c.name;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the message comes from whatever reported the error, so just a fragment of
    // it is compared.
    EXPECT_EQ(entries[1].text.rfind(L"Error while reading " + path + L" : ", 0), 0u) << c.name;
    EXPECT_NE(entries[1].text.find(String(c.error)), std::wstring::npos) << c.name;
  }
}

// ParseLaunchXml lets the error out, and it is Load that turns it into a log entry and a fallback.
// A direct caller has to catch it.
TEST_F(LaunchConfigTest, MalformedTreesThrow) {
  boost::property_tree::wptree tree;
  EXPECT_THROW(config.ParseLaunchXml(tree), boost::property_tree::ptree_bad_path);
  // put creates the missing nodes on the way, so the types now exist and the second failure comes
  // from the missing name.
  tree.put(L"protocol.types.type.<xmlattr>.command", L"x");
  EXPECT_THROW(config.ParseLaunchXml(tree), boost::property_tree::ptree_bad_path);
  EXPECT_THROW(LaunchConfig::LoadResourceXml(L"altv/data/common/none.xml", tree), std::range_error);
}

// An id is the prefix and the parts in capitals, joined by underscores, and it is returned only if
// the resources have such a text. The underscore within reset_graphics is removed, which gives
// RESETGRAPHICS. An empty result means there is no description.
TEST_F(LaunchConfigTest, DescriptionIds) {
  EXPECT_EQ(LaunchConfig::GetHeadingKey(L"reset_graphics"), L"LAUNCH_TYPE_DESCRIPTION_HEADING_RESETGRAPHICS");
  EXPECT_EQ(LaunchConfig::GetHeadingKey(L"safe"), L"LAUNCH_TYPE_DESCRIPTION_HEADING_SAFE");
  EXPECT_EQ(LaunchConfig::GetParagraphKey(L"safe"), L"LAUNCH_TYPE_DESCRIPTION_PARAGRAPH_SAFE");
  EXPECT_TRUE(LaunchConfig::GetParagraphKey(L"reset_graphics").empty());
  EXPECT_TRUE(LaunchConfig::GetHeadingKey(L"default").empty());
  // Underscores inside a part go; the longest suffix that exists wins.
  EXPECT_EQ(LaunchConfig::FindDescriptionKey(L"LAUNCH_TYPE_DESCRIPTION", {L"heading", L"s_a_f_e"}),
            L"LAUNCH_TYPE_DESCRIPTION_HEADING_SAFE");
  // Dropping zz leaves the heading part alone, and no text exists under that id either, so the
  // search ends empty.
  EXPECT_TRUE(LaunchConfig::FindDescriptionKey(L"LAUNCH_TYPE_DESCRIPTION", {L"heading", L"zz"}).empty());
  EXPECT_EQ(LaunchConfig::FindDescriptionKey(L"CONTENT_DESCRIPTION", {L"hd", L"irv", L"x"}),
            L"CONTENT_DESCRIPTION_HD_IRV");
  // Parts are dropped from the end until an id exists: first hd1, then altv, which leaves HD. The
  // call before this one stops a step earlier, after dropping just x.
  EXPECT_EQ(LaunchConfig::FindDescriptionKey(L"CONTENT_DESCRIPTION", {L"hd", L"altv", L"hd1"}),
            L"CONTENT_DESCRIPTION_HD");
}

TEST_F(LaunchConfigTest, PageListShowsSelectableSupportedTypes) {
  // The JSON writer ends its text with a line feed.
  EXPECT_EQ(config.GetPageList(), L"{\"launch_types\":\"\"}\n");  // nothing selectable is supported
  config.SetSupportedTypes({L"safe", L"reset_graphics"});
  // The default type is supported but not selectable, so it stays off the page. reset_graphics has
  // no paragraph text, and its key is still written, with an empty value.
  EXPECT_EQ(config.GetPageList(),
            L"{\"launch_types\":{\"safe\":{\"description_heading\":\"Launch the game in safe mode\","
            L"\"description_paragraph\":\"The game starts with minimal graphic settings and without modifications. "
            L"Use it when the game does not start normally.\"},"
            L"\"reset_graphics\":{\"description_heading\":\"Launch the game with reset graphic settings\","
            L"\"description_paragraph\":\"\"}}}\n");
}

TEST_F(LaunchConfigTest, PageListKeepsEveryTypeNameWhole) {
  // Names are keys, never paths: an empty name and one with dots each stay one entry.
  ParseText(config, "<protocol><types><type name=\"\" command=\"\" selectable=\"1\"/>"
                    "<type name=\"a.b\" command=\"ab\" selectable=\"1\"/></types></protocol>");
  // This description has no default type, so both names must be requested to appear, the empty one
  // included.
  config.SetSupportedTypes({L"", L"a.b"});
  EXPECT_EQ(config.GetPageList(), L"{\"launch_types\":{\"\":{\"description_heading\":\"\",\"description_paragraph\":\"\"},"
                                  L"\"a.b\":{\"description_heading\":\"\",\"description_paragraph\":\"\"}}}\n");
}

TEST_F(LaunchConfigTest, PageListFollowsTheLanguage) {
  // The source is a function for the whole process, and TearDown replaces it again.
  qx::utils::SetCurrentLanguageSource([] { return String(L"ru"); });
  config.SetSupportedTypes({L"reset_graphics"});
  // The writer may escape letters outside ASCII, so the list is parsed back and the decoded text
  // is compared. The dotted path works here because reset_graphics contains no dot.
  std::wistringstream json(config.GetPageList());
  boost::property_tree::wptree tree;
  boost::property_tree::read_json(json, tree);
  EXPECT_EQ(tree.get<std::wstring>(L"launch_types.reset_graphics.description_heading"),
            L"Запустить игру со сброшенными настройками графики");
  // The language is asked for each time the list is built, so no reload is needed after the
  // switch. For fr the heading comes out in English.
  qx::utils::SetCurrentLanguageSource([] { return String(L"fr"); });
  EXPECT_NE(config.GetPageList().find(L"Launch the game with reset graphic settings"), std::wstring::npos);
}

}  // namespace
