// The content list for the page and the localized names of targets and parts.
#include <gtest/gtest.h>

#include "Config/qxContent.h"
#include "PreferencesTestSupport.h"

namespace {

using qx::Content;
using qx::String;

// The English text of an id, as the JSON writer puts it into a string (the
// built-in English texts need no escaping); "" for no id.
std::string T(const wchar_t* id) {
  if (!*id) return "\"\"";
  return "\"" + String(qx::utils::LocalizedResources::Instance().GetText(id, L"en", L"en")).ToUtf8() + "\"";
}

// One entry: the three flags, then the ten texts by their ids' last part (""
// when the texts hold no id for the entry).
std::string Entry(const char* key, bool sysCheck, bool selectable, bool ready, const std::vector<std::wstring>& suffixes) {
  // Runs in step with kMembers and with the suffixes: index 0 with suffix SD gives
  // CONTENT_TARGET_SHORTNAME_SD under the member name. A new text needs its place in all three
  // lists and in the loop's limit.
  static const wchar_t* kPrefixes[] = {
      L"CONTENT_TARGET_SHORTNAME",
      L"CONTENT_DESCRIPTION",
      L"CONTENT_EXTENDED_DESCRIPTION",
      L"CONTENT_DESCRIPTION_NOT_SUPPORTED_SYSTEM",
      L"CONTENT_READY_BUTTON_TOOLTIP",
      L"CONTENT_READY_BUTTON_TOOLTIP_TITLE",
      L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP",
      L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP",
      L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE",
      L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT",
  };
  static const char* kMembers[] = {"name",
                                   "description",
                                   "extended_description",
                                   "description_not_supported_system",
                                   "part_complete_button_tooltip",
                                   "part_complete_button_tooltip_title",
                                   "part_complete_install_next_button_tooltip",
                                   "part_complete_install_next_button_force_tooltip",
                                   "play_dialog_title",
                                   "play_dialog_text"};
  // The page gets its flags as the JSON strings "true" and "false", not as JSON booleans.
  const auto flag = [](bool v) { return v ? "\"true\"" : "\"false\""; };
  std::string json = std::string("\"") + key + "\":{\"sys_check\":" + flag(sysCheck) + ",\"selectable\":" +
                     flag(selectable) + ",\"ready\":" + flag(ready);
  for (std::size_t i = 0; i < 10; ++i) {
    // An empty suffix stands for a text that the target lacks; the member is still written, with
    // an empty string. The suffix list must hold ten items, as the index is not checked.
    const std::wstring id = suffixes[i].empty() ? std::wstring() : std::wstring(kPrefixes[i]) + L"_" + suffixes[i];
    json += std::string(",\"") + kMembers[i] + "\":" + T(id.c_str());
  }
  return json + "}";
}

// The ids the built-in texts have for the targets sd and hd.
const std::vector<std::wstring> kSdTexts = {L"SD", L"SD", L"SD", L"", L"SD", L"SD", L"SD", L"SD", L"SD", L"SD"};
// Unlike sd, hd has a text for an unsupported system but none for installing the next part or for
// the play dialog.
const std::vector<std::wstring> kHdTexts = {L"HD", L"HD", L"HD", L"HD", L"HD", L"HD", L"", L"", L"", L""};

class ContentListTest : public qx::test::PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    // The expected texts are looked up in English, so the lists have to be built in English as
    // well.
    Prefs()->SetLang(L"en");
  }
  void Complete(std::initializer_list<const wchar_t*> parts) {
    for (const wchar_t* part : parts) Chains().SetPartCompleted(part, true);
  }
};

// Compares the whole JSON, so the order of members and entries counts. Nothing is complete yet:
// the active type is empty and the switch goes to hd1. After the supported chains comes
// subchain_hd1_content, the state in which hd1 has got as far as content. Content has app type sd
// in that chain, so the entry shows the sd texts, and it is not selectable.
TEST_F(ContentListTest, ListOfAnHdInstallationThatHasNotStarted) {
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"hd");
  const std::string expected =
      "{\"content\":{\"active_type\":\"\",\"switch_to_type\":\"hd1\",\"is_wow64\":\"true\",\"force_completed\":\"false\","
      "\"logo_overlay\":{\"key\":\"hd\",\"text\":" +
      T(L"CONTENT_TARGET_SHORTNAME_HD") + ",\"tooltip_title\":" + T(L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE_HD") +
      ",\"tooltip_paragraph\":" + T(L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH_HD") +
      "},\"content_type\":{" + Entry("sd1", false, true, false, kSdTexts) + "," +
      Entry("hd1", true, true, false, kHdTexts) + "," + Entry("subchain_hd1_content", true, false, false, kSdTexts) +
      "}}}";
  EXPECT_EQ(Chains().BuildContentList().ToUtf8(), expected);
}

TEST_F(ContentListTest, ProgressThroughTheChain) {
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"hd");
  // These are the parts of hd1 except hdcontent, which brings the chain to its intermediate state.
  Complete({L"launcher", L"client", L"content"});
  EXPECT_EQ(Chains().GetActiveContentType(), L"subchain_hd1_content");
  EXPECT_EQ(Chains().GetSwitchToContentType(), L"hd1");
  std::vector<Content::CONTENT_TYPE_INFO> entries = Chains().BuildContentTypes(Chains().GetSupported());
  // The entries are the two chains and then the intermediate one, so index 2 exists only while hd1
  // is unfinished.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].key, L"subchain_hd1_content");
  EXPECT_EQ(entries[2].target, L"sd");
  EXPECT_TRUE(entries[2].ready);
  // The intermediate entry is ready before its chain is: hd1 still waits for hdcontent.
  EXPECT_FALSE(entries[1].ready);

  Complete({L"hdcontent"});
  EXPECT_EQ(Chains().GetActiveContentType(), L"hd1");
  // Once the selected chain is complete there is nothing left to switch to.
  EXPECT_EQ(Chains().GetSwitchToContentType(), L"");
  entries = Chains().BuildContentTypes(Chains().GetSupported());
  ASSERT_EQ(entries.size(), 2u);  // a completed chain has no intermediate entries
  EXPECT_TRUE(entries[1].ready);
  // sd1 consists of launcher, client and content, which were marked complete above while hd1 was
  // selected, yet sd1 itself does not count as ready.
  EXPECT_FALSE(entries[0].ready);
}

TEST_F(ContentListTest, ChainWithoutLogoOrIntermediateStates) {
  Chains().SelectInitialChain({L"f0", L"sd1"}, L"full");
  const std::string list = Chains().BuildContentList().ToUtf8();
  // The target full has no logo, so the overlay keeps its members with empty strings instead of
  // being left out.
  EXPECT_NE(list.find("\"logo_overlay\":{\"key\":\"\",\"text\":\"\",\"tooltip_title\":\"\",\"tooltip_paragraph\":\"\"}"),
            std::string::npos);
  // Neither f0 nor sd1 passes through a state of another target, so no subchain entry may appear.
  EXPECT_EQ(list.find("subchain"), std::string::npos);
  // The target full has only the two texts of the ready button.
  const std::vector<std::wstring> full = {L"", L"", L"", L"", L"FULL", L"FULL", L"", L"", L"", L""};
  EXPECT_NE(list.find(Entry("f0", false, true, false, full)), std::string::npos) << list;
}

// No text ids exist for the target plain. Its entry must still be complete, with ten empty texts,
// and the overlay still carries the key because the target has a logo.
TEST_F(ContentListTest, TargetWithoutTexts) {
  dir.WriteFile("chains.xml",
                "<protocol><parts><part name=\"launcher\" system=\"1\"/><part name=\"game\" stats=\"1\"/></parts>"
                "<app_types><app_type name=\"none\" initial=\"1\"/><app_type name=\"plain\"/></app_types>"
                "<targets><target name=\"plain\" logo=\"1\"/></targets>"
                "<chains><chain name=\"p1\" target=\"plain\" default=\"1\"><part name=\"launcher\"/>"
                "<part name=\"game\" app_type=\"plain\"/></chain></chains></protocol>");
  auto prefs = Prefs();
  prefs->GetChainsConfig().LoadChainsConfig((dir.Path() / "chains.xml").wstring());
  // With nothing requested, the chain marked as default, p1, is supported and selected.
  prefs->GetChainsConfig().SelectInitialChain({}, L"");
  EXPECT_EQ(prefs->GetChainsConfig().BuildContentList().ToUtf8(),
            "{\"content\":{\"active_type\":\"\",\"switch_to_type\":\"p1\",\"is_wow64\":\"true\",\"force_completed\":"
            "\"false\",\"logo_overlay\":{\"key\":\"plain\",\"text\":\"\",\"tooltip_title\":\"\",\"tooltip_paragraph\":\"\"},"
            "\"content_type\":{" + Entry("p1", false, true, false, std::vector<std::wstring>(10)) + "}}}");
}

TEST_F(ContentListTest, NoSupportedChainGivesAnEmptyString) {
  dir.WriteFile("chains.xml",
                "<protocol><parts><part name=\"launcher\" system=\"1\"/></parts>"
                "<app_types><app_type name=\"none\" initial=\"1\"/></app_types><targets/>"
                "<chains><chain name=\"c\" target=\"none\"><part name=\"launcher\"/></chain></chains></protocol>");
  auto prefs = Prefs();
  // A run that supports no chain keeps an earlier selection, so a new Content makes sure there is
  // none to keep.
  prefs->GetChainsConfig() = Content();
  prefs->GetChainsConfig().LoadChainsConfig((dir.Path() / "chains.xml").wstring());
  prefs->GetChainsConfig().SelectInitialChain({}, L"");
  // With no entries, content_type is an empty string instead of an object; the surrounding members
  // stay.
  EXPECT_EQ(prefs->GetChainsConfig().BuildContentList(),
            L"{\"content\":{\"active_type\":\"\",\"switch_to_type\":\"\",\"is_wow64\":\"true\",\"force_completed\":"
            L"\"false\",\"logo_overlay\":{\"key\":\"\",\"text\":\"\",\"tooltip_title\":\"\",\"tooltip_paragraph\":\"\"},"
            L"\"content_type\":\"\"}}");
}

// An id is the prefix, an underscore and a candidate in capitals: hd under CONTENT_DESCRIPTION
// gives CONTENT_DESCRIPTION_HD. If no candidate leads to an existing id, the result is empty.
TEST_F(ContentListTest, TextIdSearch) {
  EXPECT_EQ(Content::FindTextKey(L"CONTENT_DESCRIPTION", {L"hd", L"altv", L"hd1"}), L"CONTENT_DESCRIPTION_HD");
  EXPECT_EQ(Content::FindTextKey(L"CONTENT_DESCRIPTION", {L"full", L"altv", L"f0"}), L"");
  EXPECT_EQ(Content::FindTextKey(L"UPDATE_TARGET_PART", {L"client", L"altv", L"sd1"}), L"UPDATE_TARGET_PART_CLIENT");

  // The static lookups below take no Content, so the supported chains they see are the ones chosen
  // here.
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"");
  const auto& texts = qx::utils::LocalizedResources::Instance();
  EXPECT_STREQ(Content::GetPartText(L"client"), texts.GetText(L"UPDATE_TARGET_PART_CLIENT", L"en", L"en"));
  // GetPartText answers an unknown name with null, whereas GetSelectedChainText further down gives
  // an empty string.
  EXPECT_EQ(Content::GetPartText(L"nothing"), nullptr);
  EXPECT_STREQ(Content::GetChainTargetText(L"hd1"), texts.GetText(L"CONTENT_TARGET_SHORTNAME_HD", L"en", L"en"));
  EXPECT_EQ(Content::GetChainTargetText(L"f0"), nullptr);  // not supported
  // The caption of a part, else of a supported target, else nothing.
  EXPECT_EQ(Content::GetSelectedChainText(L"client"), String(Content::GetPartText(L"client")));
  // The argument is the target hd, not a chain name; the text is the one found through the
  // supported chain hd1.
  EXPECT_EQ(Content::GetSelectedChainText(L"hd"), String(Content::GetChainTargetText(L"hd1")));
  // full is a declared target, but neither supported chain has it, so it yields nothing.
  EXPECT_EQ(Content::GetSelectedChainText(L"full"), L"");
  EXPECT_EQ(Content::GetSelectedChainText(L"nothing"), L"");

  // Texts follow the language of the preferences.
  Prefs()->SetLang(L"ru");
  // The lookup picks up the new language at the next call, without a new selection or load.
  EXPECT_STREQ(Content::GetPartText(L"client"), texts.GetText(L"UPDATE_TARGET_PART_CLIENT", L"ru", L"en"));
}

}  // namespace
