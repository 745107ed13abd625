/*
 * Checks the words that request an integrity check of a single part, from their spelling to their
 * effect on the selected chain. Building, aliasing and splitting a word need nothing but the text.
 * Validation also consults the chain description, and whether a request counts depends on the
 * options and the selected chain together. The later tests therefore select chains on the shared
 * fixture first and then add options or ask questions.
 */
#include "Config/qxIntegrityOptions.h"

#include <gtest/gtest.h>

#include "PreferencesTestSupport.h"

namespace {

using qx::Content;
using qx::String;
using namespace qx::utils;

// An alias is replaced as a whole word and with exact case. The default forms lead to client and
// the additional ones to hdcontent, with or without the force prefix; a word already in its plain
// form is left alone.
TEST(IntegrityWordsTest, FormsAndAliases) {
  EXPECT_EQ(IntegrityOptionName(L"client"), L"integrity_client");
  EXPECT_EQ(IntegrityStartedOptionName(L"client"), L"integrity_client_started");
  const struct {
    const wchar_t* word;
    const wchar_t* mapped;
  } aliases[] = {
      {L"integrity_default_client", L"integrity_client"},
      {L"force_integrity_default_client", L"integrity_client"},
      {L"integrity_additional_client", L"integrity_hdcontent"},
      {L"force_integrity_additional_client", L"integrity_hdcontent"},
      {L"integrity_client", L"integrity_client"},
      {L"Integrity_Default_Client", L"Integrity_Default_Client"},
  };
  for (const auto& a : aliases) {
    String word = a.word;
    MapIntegrityOptionAlias(word);
    EXPECT_EQ(word, a.mapped);
  }
}

// Recognition looks at the form and not at whether the part exists. The started suffix takes a
// word out of the plain options, so no row matches both forms. An underscore inside the part, as
// in hd_content, is refused, while an empty part still has the right form and is left for
// validation to reject.
TEST(IntegrityWordsTest, Recognition) {
  const struct {
    const wchar_t* word;
    bool option;
    bool started;
    const wchar_t* part;  // of the form that matched
  } cases[] = {
      {L"integrity_client", true, false, L"client"},
      {L"force_integrity_default_client", true, false, L"client"},
      {L"integrity_client_started", false, true, L"client"},
      {L"integrity_client_done", false, false, nullptr},
      {L"integrity_", true, false, L""},
      {L"integrity", false, false, nullptr},
      {L"integrity_hd_content", false, false, nullptr},
      {L"Integrity_client", false, false, nullptr},
      {L"apply_updates", false, false, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<String> pieces;
    EXPECT_EQ(IsIntegrityOption(c.word), c.option) << String(c.word).ToUtf8();
    EXPECT_EQ(IsIntegrityStartedOption(c.word), c.started) << String(c.word).ToUtf8();
    // pieces[1] holds the part name after aliases are resolved: force_integrity_default_client
    // yields client. Rows that match neither form have a null part, which must not reach the
    // comparison.
    if (c.option) {
      ASSERT_TRUE(SplitIntegrityOption(c.word, pieces));
      EXPECT_EQ(pieces[1], c.part);
    }
    if (c.started) {
      ASSERT_TRUE(SplitIntegrityStartedOption(c.word, pieces));
      EXPECT_EQ(pieces[1], c.part);
    }
  }
}

// Adds nothing to the base fixture and just gives these tests a suite name of their own.
class IntegrityOptionsTest : public qx::test::PreferencesTest {};

// The form is checked first, then the declaration of the part, then the chains if asked for.
// content has no integrity, yet with f4, sd5 and hd5 the error says it is not in the available
// chains, so that lookup comes before the integrity check.
TEST_F(IntegrityOptionsTest, Validation) {
  const struct {
    const char* name;
    Content::StringSet chains;
    const wchar_t* word;
    bool started;
    // When this is off, a declared part is enough. The alias row passes for hdcontent although
    // sd1, the one supported chain, does not contain it.
    bool checkChains;
    bool valid;
    const wchar_t* error;
  } cases[] = {
      {"client before any check", {L"sd1"}, L"integrity_client", false, false, true, L""},
      {"alias", {L"sd1"}, L"integrity_additional_client", false, false, true, L""},
      {"not an option", {L"sd1"}, L"integrity_client_started", false, false, false,
       L"'integrity_client_started' is not an integrity option"},
      {"not a started option", {L"sd1"}, L"integrity_client", true, false, false,
       L"'integrity_client' is not an integrity started option"},
      {"empty part name", {L"sd1"}, L"integrity_", false, false, false, L"'' is not declarated as a part name"},
      {"undeclared part", {L"sd1"}, L"integrity_zz_started", true, false, false, L"'zz' is not declarated as a part name"},
      {"content has no integrity", {L"sd1"}, L"integrity_content", false, true, false,
       L"'content' is not an integrity supported part name"},
      {"content not kept", {L"f4", L"sd5", L"hd5"}, L"integrity_content", false, true, false,
       L"'content' is not found in available chains"},
      {"hdcontent in a supported chain", {L"sd1", L"hd1"}, L"integrity_hdcontent_started", true, true, true, L""},
  };
  for (const auto& c : cases) {
    Chains().SelectInitialChain(c.chains, L"");
    // The old text shows that a valid word clears the error instead of leaving it as it was.
    String error = L"stale";
    const bool valid = c.started ? ValidateIntegrityStartedOption(c.word, error, c.checkChains)
                                 : ValidateIntegrityOption(c.word, error, c.checkChains);
    EXPECT_EQ(valid, c.valid) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// A request is stored as an option, but it counts only while the selected chain has the part.
// hdcontent belongs to the supported chain hd1, so the wider query finds it, while the queries on
// the selected sd1 do not.
TEST_F(IntegrityOptionsTest, RequestsFollowTheSelectedChain) {
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"");  // sd1 selected: hdcontent is not in it
  Prefs()->GetOptions().AddTarget(L"integrity_hdcontent");
  Prefs()->GetOptions().AddTarget(L"integrity_client_started");
  EXPECT_TRUE(Chains().IsIntegrityPartInSupportedChains(L"hdcontent"));
  EXPECT_FALSE(Content::IsIntegrityPart(L"hdcontent"));
  EXPECT_FALSE(Content::IsIntegrityRequested(L"hdcontent"));
  EXPECT_TRUE(Content::IsIntegrityStarted(L"client"));
  // Only the started word was added for client, yet the part counts as requested too. The reverse
  // does not hold: hdcontent at the end is requested but not started.
  EXPECT_TRUE(Content::IsIntegrityRequested(L"client"));
  EXPECT_FALSE(Content::IsIntegrityRequested(L"content"));

  // No option is added here. The word stored earlier takes effect because the newly selected chain
  // contains its part.
  Chains().SelectInitialChain({L"hd1"}, L"");
  EXPECT_TRUE(Content::IsIntegrityRequested(L"hdcontent"));
  EXPECT_FALSE(Content::IsIntegrityStarted(L"hdcontent"));
}

TEST_F(IntegrityOptionsTest, RecoveryOffer) {
  Chains().SelectInitialChain({L"hd1"}, L"");
  EXPECT_TRUE(Content::HasIntegrityPart());
  // hd1 has a part with integrity, so the display setting alone decides these rows, and just the
  // value 1 shows the offer.
  const struct {
    std::int32_t display;
    bool shown;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    Prefs()->SetDisplayRecovery(static_cast<DISPLAY_RECOVERY>(c.display));
    EXPECT_EQ(IsIntegrityRecoveryShown(), c.shown) << c.display;
  }
  // A chain whose parts carry no integrity flag offers nothing.
  dir.WriteFile("chains.xml",
                "<protocol><parts><part name=\"launcher\" system=\"1\"/><part name=\"game\" stats=\"1\"/></parts>"
                "<app_types><app_type name=\"none\" initial=\"1\"/></app_types><targets/>"
                "<chains><chain name=\"c\" target=\"x\" default=\"1\"><part name=\"launcher\"/><part name=\"game\"/>"
                "</chain></chains></protocol>");
  Chains().LoadChainsConfig((dir.Path() / "chains.xml").wstring());
  Chains().SelectInitialChain({}, L"");
  EXPECT_FALSE(Content::HasIntegrityPart());
  EXPECT_FALSE(IsIntegrityRecoveryShown());
}

}  // namespace
