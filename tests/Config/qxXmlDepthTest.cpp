// How deeply nested XML the readers take: a deeper document is unreadable, never a crash.
#include "Config/qxXmlDepth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Config/qxContent.h"
#include "Config/qxLaunchConfig.h"
#include "Config/qxLocalizedResources.h"
#include "PreferencesTestSupport.h"

namespace {

using qx::String;
using qx::utils::IsXmlDepthAcceptable;
using qx::utils::kMaxXmlDepth;

// The inner text inside `levels` nested elements.
std::string Nest(std::size_t levels, const std::string& inner = "") {
  // Nest(2, "T") gives <d><d>T</d></d>, so the depth of the result is `levels` plus whatever
  // `inner` nests itself.
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<d>";
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += "</d>";
  return text;
}

TEST(XmlDepthTest, OnlyElementsCountTowardsTheDepth) {
  // Every piece holds something that looks like a start tag or a tag's end, inside a comment,
  // CDATA, a processing instruction, a DOCTYPE subset or a quoted attribute. Placed at the limit,
  // one piece wrongly counted as an open element would make the text refused.
  const std::string markup =
      "<!-- <a><b> --><![CDATA[<c><d>]]><?pi <e>?><!DOCTYPE x [<!ELEMENT x ANY>]><f a='>' b=\"<g>\"/>";
  // The rows sit on both sides of the limit. An opening tag is three characters, so cutting 100000
  // levels to 300000 characters leaves the opening tags alone, with nothing closed. The last row
  // shows that counting goes on correctly after the markup: a real element there is one too deep.
  const struct {
    const char* name;
    std::string text;
    bool acceptable;
  } cases[] = {
      {"empty", "", true},
      {"at the limit", Nest(kMaxXmlDepth), true},
      {"one deeper", Nest(kMaxXmlDepth + 1), false},
      {"far deeper, never closed", Nest(100000).substr(0, 300000), false},
      {"siblings do not add up", Nest(kMaxXmlDepth) + Nest(kMaxXmlDepth), true},
      {"empty elements open nothing", Nest(kMaxXmlDepth - 1, "<e/><e a=\"/\" />"), true},
      {"an element with a slash in an attribute opens one", Nest(kMaxXmlDepth, "<e a=\"/\">x</e>"), false},
      {"markup that opens no element", Nest(kMaxXmlDepth, markup), true},
      {"an element after that markup", Nest(kMaxXmlDepth, markup + "<h></h>"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsXmlDepthAcceptable(c.text), c.acceptable) << c.name;
    // The check takes narrow text and String alike, and both forms must give the same answer.
    EXPECT_EQ(IsXmlDepthAcceptable(String(c.text.c_str())), c.acceptable) << c.name;
  }
}

class XmlReadersDepthTest : public qx::test::PreferencesTest {};

// Each reader given a document with `levels` nested elements where it reads: true
// when it took the document, false when it treated it as unreadable.
TEST_F(XmlReadersDepthTest, ADocumentNestedTooDeeplyIsUnreadable) {
  // The protocol element is left open here; the chains reader below adds the nested elements and
  // then the closing tag.
  const std::string chainsHead =
      "<protocol><parts><part name=\"client\"/></parts><app_types><app_type name=\"a\" initial=\"1\"/>"
      "<app_type name=\"sd\"/></app_types><targets><target name=\"sd\"/></targets><chains>"
      "<chain name=\"only\" target=\"sd\" default=\"1\"><part name=\"client\"/></chain></chains>";
  // Each lambda demands a value that only this document supplies, so a reader that fell back to
  // its defaults counts as not having read it.
  const struct {
    const char* name;
    std::function<bool(std::size_t levels)> read;
  } readers[] = {
      {"preferences",
       [](std::size_t levels) {
         const String text(("<info><lang>de</lang>" + Nest(levels) + "</info>").c_str());
         return Prefs()->LoadFromData(InfoPath(), text) == 1 && Prefs()->GetLang() == L"de";
       }},
      {"preferences, inside game_title",
       [](std::size_t levels) {
         // The T lies in the innermost element, so the title is found only when the text is
         // gathered through all the levels.
         const String text(("<info><game_title>" + Nest(levels, "T") + "</game_title></info>").c_str());
         return Prefs()->LoadFromData(InfoPath(), text) == 1 && Prefs()->GetGameTitle() == L"T";
       }},
      {"preferences, the tree kept as written",
       [](std::size_t levels) {
         return Prefs()->LoadWrittenTree(String(("<info>" + Nest(levels) + "</info>").c_str())) == 1;
       }},
      {"app_type.xml",
       [this](std::size_t levels) {
         // Content is given no path here, so the file has to lie in the test folder before the
         // object is made.
         dir.WriteFile("app_type.xml", "<protocol><app_type>sd</app_type>" + Nest(levels) + "</protocol>");
         const qx::Content content;
         return content.GetAppTypeState().activeAppType == L"sd";
       }},
      {"custom chains.xml",
       [&](std::size_t levels) {
         qx::Content content;
         content.LoadChainsConfig(dir.WriteFile("chains.xml", chainsHead + Nest(levels) + "</protocol>"));
         return content.GetProtocol().defaultChain == L"only";
       }},
      {"custom launch.xml",
       [this](std::size_t levels) {
         qx::LaunchConfig config;
         config.Load(dir.WriteFile(
             "launch.xml", "<protocol><types><type name=\"own\" default=\"1\"/>" + Nest(levels) + "</types></protocol>"));
         // The nested elements stand beside the type inside types, and they must not add entries
         // of their own to the order.
         return config.GetDeclared().order == std::vector<String>{L"own"};
       }},
      {"localized texts",
       [this](std::size_t levels) {
         qx::utils::LocalizedResources texts;
         return texts.LoadFromUrl(dir.WriteFile("texts.xml",
                                                "<localization><resources><item><lang>en</lang><sublangs>en</sublangs>"
                                                "<html>p.htm</html></item>" +
                                                    Nest(levels) + "</resources><strings/></localization>")
                                      .c_str()) == 1;
       }},
  };
  for (const auto& reader : readers) {
    // Without the reset, a language or title taken from the previous document could still be there
    // and answer for this one.
    ResetPreferences();
    // The documents wrap the nested part in up to two elements of their own, such as info and
    // game_title. Four levels less than the limit leave room for these, so the deepest document
    // here has kMaxXmlDepth - 2 levels.
    EXPECT_TRUE(reader.read(kMaxXmlDepth - 4)) << reader.name;
    ResetPreferences();
    // This holds only while kMaxXmlDepth stays well below 20000; raising the limit past that means
    // raising this number too.
    EXPECT_FALSE(reader.read(20000)) << reader.name;
  }
}

}  // namespace
