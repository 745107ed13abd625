// The game description records and the chains.xml reader.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <stdexcept>

#include "Config/qxContent.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using qx::Content;
using qx::String;
using List = Content::StringList;

// The two declarations set opposite pairs of flags, stats with integrity and then system with
// has_lang, so a flag copied into a field of the other pair shows up.
TEST(ContentRecordsTest, DeclarationFlagsReachTheChainPartByMeaning) {
  Content::DECL_INFO decl;
  decl.name = L"client";
  decl.stats = true;
  decl.integrity = true;
  Content::CHAIN_PART_INFO part;
  part.app_type = L"sd";
  part.install_mode_app_type = L"full";
  decl.ApplyTo(part);
  EXPECT_EQ(part.GetName(), L"client");
  EXPECT_TRUE(part.GetStats());
  EXPECT_TRUE(part.GetIntegrity());
  EXPECT_FALSE(part.GetSystem());
  EXPECT_FALSE(part.GetHasLang());
  EXPECT_EQ(part.app_type, L"sd");  // the app types are not the declaration's business
  EXPECT_EQ(part.install_mode_app_type, L"full");

  Content::DECL_INFO other;
  other.name = L"launcher";
  other.system = true;
  other.has_lang = true;
  // Applying to a part already filled overwrites both ways: flags that are false in the
  // declaration clear what the earlier one set.
  other.ApplyTo(part);
  EXPECT_TRUE(part.GetSystem());
  EXPECT_TRUE(part.GetHasLang());
  EXPECT_FALSE(part.GetStats());
  EXPECT_FALSE(part.GetIntegrity());
}

TEST(ContentRecordsTest, DefaultsAreEmpty) {
  const Content::CHAIN_PART_INFO part;
  EXPECT_TRUE(part.name.empty() && part.app_type.empty() && part.install_mode_app_type.empty());
  EXPECT_FALSE(part.system || part.has_lang || part.stats || part.integrity);
  const Content::CHAIN_INFO chain;
  EXPECT_TRUE(chain.target.empty() && chain.parts.empty());
  EXPECT_FALSE(chain.win64 || chain.logo);
}

// A target hands its data on in four ways: ApplyTo fills a chain, AssignTo copies to another
// target, and the two app type methods each write the target's name into one field of a chain
// part.
TEST(ContentRecordsTest, TargetsPassTheirOwnName) {
  Content::TARGET_INFO target;
  target.name = L"hd";
  target.win64 = true;
  target.logo = true;
  Content::CHAIN_INFO chain;
  target.ApplyTo(chain);
  EXPECT_EQ(chain.GetTarget(), L"hd");
  EXPECT_TRUE(chain.GetWin64() && chain.GetLogo());
  // A default target resets the chain's name and flags instead of leaving the old values in place.
  Content::TARGET_INFO().ApplyTo(chain);
  EXPECT_TRUE(chain.GetTarget().empty());
  EXPECT_FALSE(chain.GetWin64() || chain.GetLogo());

  Content::TARGET_INFO copy;
  target.AssignTo(copy);
  EXPECT_EQ(copy.name, L"hd");
  EXPECT_TRUE(copy.win64 && copy.logo);
  Content::CHAIN_PART_INFO part;
  target.AssignAppTypeTo(part);
  EXPECT_EQ(part.app_type, L"hd");
  // AssignAppTypeTo leaves the install mode type alone, so a caller that wants both fields set has
  // to call both methods.
  EXPECT_TRUE(part.install_mode_app_type.empty());
  target.AssignInstallModeAppTypeTo(part);
  EXPECT_EQ(part.install_mode_app_type, L"hd");
}

class BuiltInChainsTest : public ::testing::Test {
 protected:
  void SetUp() override { content.LoadChainsConfig(String()); }
  Content content;  // built first: building it reads app_type.xml, which may log
  qx::test::LogCapture log;
};

TEST_F(BuiltInChainsTest, ReadsQuietlyInDocumentOrder) {
  // The capture already runs when SetUp loads the description, so an empty log shows that reading
  // the built-in chains reports no problem.
  EXPECT_TRUE(log.Empty());
  const Content::CHAINS_PROTOCOL& p = content.GetProtocol();
  EXPECT_EQ(p.defaultChain, L"sd1");
  EXPECT_EQ(p.initialAppType, L"incomplete");
  // chainOrder keeps the order of the document, which the name-keyed tables lose: f4 comes fourth
  // here but second in the table. Code that depends on declaration order has to go through this
  // list.
  EXPECT_EQ(p.chainOrder, (List{L"f0", L"sd1", L"hd1", L"f4", L"sd5", L"hd5"}));
  EXPECT_EQ(p.declaredParts, (List{L"launcher", L"content", L"locale", L"client", L"hdcontent"}));
  // Holds the names of the declared parts that carry has_lang.
  EXPECT_EQ(p.langParts, (Content::StringSet{L"content", L"locale"}));
  // Tables keyed by name iterate in code-unit order.
  List names;
  for (const auto& [name, chain] : p.chains) names.push_back(name);
  EXPECT_EQ(names, (List{L"f0", L"f4", L"hd1", L"hd5", L"sd1", L"sd5"}));
}

// Joins two sources: win64 and logo reach a chain through its target, and the part flags come from
// the parts section, while the app types are set per chain.
TEST_F(BuiltInChainsTest, ChainsTargetsAndParts) {
  const Content::CHAINS_PROTOCOL& p = content.GetProtocol();
  const struct {
    const wchar_t* chain;
    const wchar_t* target;
    bool win64, logo;
    // The chain's own order, with client before content, which differs from the order of the parts
    // section.
    List parts;
  } chains[] = {
      {L"f0", L"full", false, false, {L"launcher", L"client", L"content"}},
      {L"sd1", L"sd", false, true, {L"launcher", L"client", L"content"}},
      {L"hd1", L"hd", true, true, {L"launcher", L"client", L"content", L"hdcontent"}},
      {L"f4", L"full", false, false, {L"launcher", L"locale", L"client"}},
      {L"sd5", L"sd", false, true, {L"launcher", L"locale", L"client"}},
      {L"hd5", L"hd", true, true, {L"launcher", L"locale", L"client", L"hdcontent"}},
  };
  for (const auto& c : chains) {
    const Content::CHAIN_INFO& chain = p.chains.at(c.chain);
    EXPECT_EQ(chain.name, c.chain);
    EXPECT_EQ(chain.target, c.target);
    EXPECT_EQ(chain.win64, c.win64) << String(c.chain).ToUtf8();
    EXPECT_EQ(chain.logo, c.logo) << String(c.chain).ToUtf8();
    EXPECT_EQ(chain.parts, c.parts);
    // The part table of a chain has one entry for each listed part, so the two sizes must agree
    // while no chain repeats a part.
    EXPECT_EQ(p.chainParts.at(c.chain).size(), c.parts.size());
  }

  const struct {
    const wchar_t* chain;
    const wchar_t* part;
    bool system, has_lang, stats, integrity;
    // The same part can carry a different app type in each chain: content has sd in hd1 but full
    // in f0. Empty means the chain gives the part none.
    const wchar_t* app_type;
  } parts[] = {
      {L"hd1", L"launcher", true, false, false, false, L""},
      {L"hd1", L"client", false, false, true, true, L""},
      {L"hd1", L"content", false, true, false, false, L"sd"},
      {L"hd1", L"hdcontent", false, false, false, true, L"hd"},
      {L"f0", L"content", false, true, false, false, L"full"},
      {L"sd5", L"client", false, false, true, true, L"sd"},
      {L"hd5", L"locale", false, true, false, false, L""},
  };
  for (const auto& c : parts) {
    const Content::CHAIN_PART_INFO& part = p.chainParts.at(c.chain).at(c.part);
    // Names chain and part in the failure text, because a mismatch between two bools would not
    // tell which row failed.
    const std::string where = String(c.chain).ToUtf8() + "/" + String(c.part).ToUtf8();
    EXPECT_EQ(part.name, c.part) << where;
    EXPECT_EQ(part.system, c.system) << where;
    EXPECT_EQ(part.has_lang, c.has_lang) << where;
    EXPECT_EQ(part.stats, c.stats) << where;
    EXPECT_EQ(part.integrity, c.integrity) << where;
    EXPECT_EQ(part.app_type, c.app_type) << where;
    // These parts have equal values in both fields, so one column of the table serves for both.
    EXPECT_EQ(part.install_mode_app_type, c.app_type) << where;
  }
}

// A resource that cannot be found throws instead of leaving an empty tree, and the message quotes
// the path asked for. Catching std::range_error by name makes another exception type fail the
// test.
TEST(ChainsResourceTest, AMissingResourceIsARangeError) {
  boost::property_tree::wptree tree;
  try {
    Content::LoadChainsResource(L"altv/data/common/nothing.xml", tree);
    FAIL() << "no exception";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Can't find resource \"altv/data/common/nothing.xml\"");
  }
}

// chains.xml documents of our own, read from a temporary folder.
class CustomChainsTest : public ::testing::Test {
 protected:
  // Puts the four sections that the reader requires around the given pieces. The pieces go in
  // unescaped, so they have to be XML already; a piece with a missing attribute is how the tests
  // below provoke one particular error.
  static std::string Document(const std::string& parts, const std::string& appTypes, const std::string& targets,
                              const std::string& chains) {
    return "<?xml version=\"1.0\"?><protocol><parts>" + parts + "</parts><app_types>" + appTypes +
           "</app_types><targets>" + targets + "</targets><chains>" + chains + "</chains></protocol>";
  }
  // Each part declares different flags, so a test can tell which declaration a chain part came
  // from. The blanks around the 1 of has_lang are deliberate: the value must still be read as
  // true.
  static std::string StandardParts() {
    return "<part name=\"launcher\" system=\"1\"/><part name=\"client\" stats=\"true\" integrity=\"1\"/>"
           "<part name=\"content\" has_lang=\" 1 \"/>";
  }
  // incomplete is the initial app type and has no target of its own; a chain that names it as
  // target is reported.
  static std::string StandardAppTypes() {
    return "<app_type name=\"incomplete\" initial=\"1\"/><app_type name=\"sd\"/><app_type name=\"full\"/>";
  }
  static std::string StandardTargets() { return "<target name=\"sd\" logo=\"1\"/><target name=\"full\"/>"; }

  // Calls ParseChainsXml directly, so exceptions reach the test. LoadChainsConfig would log them
  // and fall back to the built-in description.
  void Parse(const std::string& document) { content.ParseChainsXml(dir.WriteFile("chains.xml", document)); }
  // Looks up with at(), so a chain or part that was not read fails the test with an exception. The
  // reference points into the current description; read it before parsing again.
  const Content::CHAIN_PART_INFO& Part(const wchar_t* chain, const wchar_t* part) {
    return content.GetProtocol().chainParts.at(chain).at(part);
  }

  qx::test::TempDir dir;
  Content content;  // built first: building it reads app_type.xml, which may log
  qx::test::LogCapture log;
};

// A parse that throws must leave the description as it was. The built-in one is loaded first, and
// after each bad document its default chain sd1 and its six chains must still be there.
TEST_F(CustomChainsTest, MalformedDocumentsThrowAndKeepTheDescription) {
  content.LoadChainsConfig(String());
  // A complete chain for the rows whose error lies in another section, so that the missing name
  // there is what makes the reader throw.
  const std::string chain = "<chain name=\"c\" target=\"sd\" default=\"1\"><part name=\"client\"/></chain>";
  const struct {
    const char* name;
    std::string document;
    const char* error;  // a fragment of the exception's text
  } cases[] = {
      {"no parts section", "<protocol><app_types/><targets/><chains/></protocol>", "protocol.parts"},
      {"no app_types section", "<protocol><parts/><targets/><chains/></protocol>", "protocol.app_types"},
      {"no targets section", "<protocol><parts/><app_types/><chains/></protocol>", "protocol.targets"},
      {"no chains section", "<protocol><parts/><app_types/><targets/></protocol>", "protocol.chains"},
      {"other root", "<chains><parts/><app_types/><targets/><chains/></chains>", "protocol.parts"},
      {"part without name", Document("<part system=\"1\"/>", StandardAppTypes(), StandardTargets(), chain),
       "<xmlattr>.name"},
      {"app_type without name", Document(StandardParts(), "<app_type initial=\"1\"/>", StandardTargets(), chain),
       "<xmlattr>.name"},
      {"target without name", Document(StandardParts(), StandardAppTypes(), "<target logo=\"1\"/>", chain),
       "<xmlattr>.name"},
      {"chain without name",
       Document(StandardParts(), StandardAppTypes(), StandardTargets(), "<chain target=\"sd\"/>"),
       "<xmlattr>.name"},
      {"chain without target",
       Document(StandardParts(), StandardAppTypes(), StandardTargets(), "<chain name=\"c\"/>"),
       "<xmlattr>.target"},
      {"chain part without name",
       Document(StandardParts(), StandardAppTypes(), StandardTargets(),
                "<chain name=\"c\" target=\"sd\"><part app_type=\"sd\"/></chain>"),
       "<xmlattr>.name"},
      {"not well-formed", "<protocol><parts>", "chains.xml"},
      {"empty file", "", "protocol.parts"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.document);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::exception& e) {
      // Just a fragment is compared: the path of the missing node, or the file name when the text
      // is not well-formed XML. The rest of the wording belongs to the XML library.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(content.GetProtocol().defaultChain, L"sd1") << c.name;
    EXPECT_EQ(content.GetProtocol().chains.size(), 6u) << c.name;
  }
  // A file that does not exist throws as well, and no particular message is expected.
  EXPECT_THROW(content.ParseChainsXml(dir.Wide("missing.xml")), std::exception);
}

// The same kinds of fault that make ParseChainsXml throw are absorbed by LoadChainsConfig: it logs
// the error and ends up with the six built-in chains.
TEST_F(CustomChainsTest, ABadCustomFileFallsBackToTheBuiltInOne) {
  const struct {
    const char* name;
    const char* document;  // null: the file does not exist
  } cases[] = {{"missing file", nullptr}, {"no targets", "<protocol><parts/><app_types/><chains/></protocol>"}};
  for (const auto& c : cases) {
    Content fresh;
    // Building the new Content may log while it reads app_type.xml, so the log is emptied between
    // construction and loading.
    log.Clear();
    // Wide only makes the path, so absent.xml is never created.
    const std::wstring path = c.document ? dir.WriteFile("custom.xml", c.document) : dir.Wide("absent.xml");
    fresh.LoadChainsConfig(path);
    EXPECT_EQ(fresh.GetProtocol().chainOrder.size(), 6u) << c.name;
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u) << c.name;
    EXPECT_EQ(entries[0], (qx::test::LogEntry{0, L"Using custom chains configuration path: " + path}));
    EXPECT_EQ(entries[1].level, 1);
    // A search from position 0 that must return 0 is a test for a prefix. What follows the colon
    // is the error's own text and is left open.
    EXPECT_EQ(entries[1].text.rfind(L"Error while reading " + path + L" : ", 0), 0u) << c.name;
  }
}

// Success leaves one entry, the notice about the custom path; a second would mean that the
// fallback had run.
TEST_F(CustomChainsTest, AGoodCustomFileIsUsed) {
  const std::wstring path = dir.WriteFile(
      "custom.xml", Document(StandardParts(), StandardAppTypes(), StandardTargets(),
                             "<chain name=\"only\" target=\"sd\" default=\"true\"><part name=\"client\"/></chain>"));
  content.LoadChainsConfig(path);
  EXPECT_EQ(content.GetProtocol().chainOrder, (List{L"only"}));
  EXPECT_EQ(log.Entries().size(), 1u);
}

// Bad references are logged and do not throw. A missing target or part is reported at its first
// use: ghost is reported for chain a but not for c, and part missing for a but not for b. Chain b
// gets two entries for its target, one because no such target is declared and one because
// incomplete is the initial app type.
TEST_F(CustomChainsTest, ReferenceProblemsAreLoggedAndReadingGoesOn) {
  Parse(Document(StandardParts(), StandardAppTypes(),
                 "<target name=\"sd\" logo=\"1\"/><target name=\"ghost\" win64=\"1\" logo=\"1\"/>",
                 "<chain name=\"a\" target=\"ghost\"><part name=\"missing\"/><part name=\"client\" "
                 "app_type=\"nowhere\" install_mode_app_type=\"elsewhere\"/></chain>"
                 "<chain name=\"b\" target=\"incomplete\" default=\"1\"><part name=\"missing\"/></chain>"
                 "<chain name=\"c\" target=\"ghost\"/>"));
  const auto entries = log.Entries();
  const std::vector<qx::test::LogEntry> expected = {
      {2, L"Invalid chain configuration: Target ghost declaration invalid: related app_type not declared."},
      {2, L"Invalid chain configuration: Chain a declaration invalid. Related target not found."},
      {2, L"Invalid chain configuration: Chain a declaration invalid. Related part missing not found."},
      {2, L"Invalid chain configuration: Chain a declaration is invalid. Related app_type nowhere not found."},
      {2, L"Invalid chain configuration: Chain a declaration is invalid. Related install_mode_app_type "
          L"elsewhere not found."},
      {2, L"Invalid chain configuration: Chain b declaration invalid. Related target not found."},
      {2, L"Invalid chain configuration: Chain b declaration invalid. Cannot use incomplete as a target."},
  };
  // Compares the whole list, so the order of the reports is fixed too: targets first, then each
  // chain with its target before its parts.
  EXPECT_EQ(entries, expected);

  const Content::CHAINS_PROTOCOL& p = content.GetProtocol();
  // The undeclared app type gives the target an empty name: no chain can use it by name.
  const Content::CHAIN_INFO& a = p.chains.at(L"a");
  EXPECT_TRUE(a.target.empty());
  // The ghost declaration sets win64 and logo, but neither reaches the chain.
  EXPECT_FALSE(a.win64 || a.logo);
  // An unknown part keeps its place in the list under an empty name, so client stays second.
  EXPECT_EQ(a.parts, (List{L"", L"client"}));
  EXPECT_FALSE(Part(L"a", L"").system || Part(L"a", L"").stats);
  // Undeclared app types are dropped, leaving both fields empty, while the part itself stays in
  // the chain.
  EXPECT_TRUE(Part(L"a", L"client").app_type.empty());
  EXPECT_TRUE(Part(L"a", L"client").install_mode_app_type.empty());
  EXPECT_EQ(p.chains.at(L"b").parts, (List{L""}));
  EXPECT_EQ(p.defaultChain, L"b");  // stored all the same
  // Chains with errors are still listed; code that walks chainOrder can meet a chain whose target
  // or part name is empty.
  EXPECT_EQ(p.chainOrder, (List{L"a", L"b", L"c"}));
}

// Attributes on a chain's part are laid over the declaration: 1 or true sets a flag, 0 or false
// clears it, and another word leaves it as declared.
TEST_F(CustomChainsTest, AppTypesAndFlagsOfChainParts) {
  Parse(Document(StandardParts(), StandardAppTypes(), StandardTargets(),
                 "<chain name=\"x\" target=\"sd\" default=\"1\">"
                 "<part name=\"launcher\" system=\"0\" stats=\"1\"/>"
                 "<part name=\"client\" integrity=\"maybe\" stats=\"false\" app_type=\"sd\" "
                 "install_mode_app_type=\"full\"/>"
                 "<part name=\"content\" has_lang=\"0\" app_type=\"sd\"/>"
                 "</chain>"));
  EXPECT_TRUE(log.Empty());
  const Content::CHAIN_PART_INFO& launcher = Part(L"x", L"launcher");
  EXPECT_FALSE(launcher.system);  // "0" clears what the declaration sets
  // launcher is declared without stats, so a chain can also add a flag.
  EXPECT_TRUE(launcher.stats);
  EXPECT_TRUE(launcher.app_type.empty() && launcher.install_mode_app_type.empty());
  const Content::CHAIN_PART_INFO& client = Part(L"x", L"client");
  EXPECT_TRUE(client.integrity);  // another word keeps the declaration's value
  EXPECT_FALSE(client.stats);
  EXPECT_EQ(client.app_type, L"sd");
  // An explicit install_mode_app_type stands beside app_type: sd and full are kept apart.
  EXPECT_EQ(client.install_mode_app_type, L"full");
  const Content::CHAIN_PART_INFO& contentPart = Part(L"x", L"content");
  EXPECT_TRUE(contentPart.has_lang);  // a chain cannot change has_lang
  EXPECT_EQ(contentPart.app_type, L"sd");
  // Without an install_mode_app_type of its own, the part takes the value of app_type for both.
  EXPECT_EQ(contentPart.install_mode_app_type, L"sd");
}

// Later initial or default marks do not replace the first and do not cause an exception.
TEST_F(CustomChainsTest, FirstInitialAndFirstDefaultCount) {
  Parse(Document(StandardParts(),
                 "<app_type name=\"a\" initial=\"1\"/><app_type name=\"b\" initial=\"1\"/><app_type name=\"sd\"/>",
                 StandardTargets(),
                 "<chain name=\"one\" target=\"sd\" default=\"1\"/><chain name=\"two\" target=\"sd\" default=\"1\"/>"));
  EXPECT_EQ(content.GetProtocol().initialAppType, L"a");
  EXPECT_EQ(content.GetProtocol().defaultChain, L"one");
}

// Both marks are optional for the reader: their absence is logged at level 2, and Parse still
// returns normally.
TEST_F(CustomChainsTest, MissingDefaultAndInitialAreLogged) {
  Parse(Document(StandardParts(), "<app_type name=\"sd\"/>", StandardTargets(),
                 "<chain name=\"one\" target=\"sd\"/>"));
  EXPECT_EQ(log.Count(2, L"Invalid chain configuration: Default chain not specified."), 1u);
  EXPECT_EQ(log.Count(2, L"Invalid chain configuration: Initial app_type not specified."), 1u);
}

// Covers input that is odd but accepted. The comment, the foreign element and the second parts
// section are skipped, and the repeats are read without a log entry.
TEST_F(CustomChainsTest, RepeatsAndForeignElements) {
  Parse("<protocol><!-- note --><parts><part name=\"p\"/><part name=\"p\" has_lang=\"1\"/><other name=\"q\"/></parts>"
        "<parts><part name=\"ignored\"/></parts>"
        "<app_types><app_type name=\"i\" initial=\"1\"/><app_type name=\"t\"/></app_types>"
        "<targets><target name=\"t\"/></targets>"
        "<chains><chain name=\"c\" target=\"t\" default=\"1\"><part name=\"p\"/><part name=\"p\"/></chain>"
        "<chain name=\"c\" target=\"t\"><part name=\"p\"/></chain></chains></protocol>");
  const Content::CHAINS_PROTOCOL& p = content.GetProtocol();
  // Both declarations stay in the list, so declaredParts can hold a name twice; the skipped q and
  // ignored are absent.
  EXPECT_EQ(p.declaredParts, (List{L"p", L"p"}));
  // The second declaration of p brings has_lang, and that is enough to put p in the set.
  EXPECT_EQ(p.langParts, (Content::StringSet{L"p"}));
  // The repeated name is listed twice here, while the tables keyed by name hold a single entry for
  // it.
  EXPECT_EQ(p.chainOrder, (List{L"c", L"c"}));
  EXPECT_EQ(p.chains.at(L"c").parts, (List{L"p"}));  // the repeated chain starts over
  EXPECT_EQ(p.chainParts.at(L"c").size(), 1u);
  EXPECT_TRUE(log.Empty());
}

}  // namespace
