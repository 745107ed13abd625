// The game-content object: queries, progress, chain selection mechanics,
// preferred chains and processing snapshots.
#include "Config/qxContent.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using qx::Content;
using qx::String;
using List = Content::StringList;
using Set = Content::StringSet;

// The built-in description with every chain supported and "hd1" selected.
class ContentTest : public ::testing::Test {
 protected:
  // Loading with an empty path takes the built-in description, and the second argument hd ends on
  // hd1, the same chain GetChainForTarget gives for hd. PreferredChainOperations calls this by
  // hand before each row, so it has to bring a used object back to the same start, with no
  // preferred chain left over. The log is cleared last so that a test sees just the entries it
  // causes itself.
  void SetUp() override {
    content.LoadChainsConfig(String());
    content.SelectInitialChain({L"f0", L"sd1", L"hd1", L"f4", L"sd5", L"hd5"}, L"hd");
    // A fatal failure here makes gtest skip the test body when the framework runs SetUp. In a call
    // by hand it only leaves SetUp, and the caller goes on.
    ASSERT_EQ(content.GetSelectedChainName(), L"hd1");
    log.Clear();
  }
  // Declared ahead of content, so it is built first and outlives it.
  qx::test::LogCapture log;
  Content content;
};

// -1 stands for no current part. Name queries then answer with an empty string instead of failing,
// so callers can ask before a chain is selected.
TEST(ContentConstructionTest, NothingIsCurrentBeforeASelection) {
  Content content;
  EXPECT_EQ(content.GetCurrentIndex(), -1);
  EXPECT_TRUE(content.GetCurrentPart().empty());
  EXPECT_EQ(content.GetPartCount(), 0);
  EXPECT_TRUE(content.GetSelectedChainName().empty());
  EXPECT_TRUE(Content::IsWow64());
}

// hd1 is already selected here. Selecting it again is allowed, logs nothing and leaves the first
// part, index 0, current.
TEST_F(ContentTest, SelectingHd1) {
  content.SelectChain(L"hd1");
  EXPECT_TRUE(log.Empty());
  // The order is that of the chain, where client precedes content. GetAllParts lists content
  // before client, so an index from one list must not be used in the other.
  EXPECT_EQ(content.GetChainParts(), (List{L"launcher", L"client", L"content", L"hdcontent"}));
  EXPECT_EQ(content.GetSystemPart(), L"launcher");
  EXPECT_EQ(content.GetStatsPart(), L"client");
  EXPECT_EQ(content.GetCurrentIndex(), 0);
  EXPECT_EQ(content.GetCurrentPart(), L"launcher");
  EXPECT_FALSE(content.IsChainStarted());
}

TEST_F(ContentTest, PartQueries) {
  EXPECT_EQ(content.GetPartCount(), 4);
  EXPECT_EQ(content.GetPartName(3), L"hdcontent");
  // With four parts the valid indexes are 0 to 3. An index on either side gives an empty name, and
  // GetPartAt gives a blank record.
  EXPECT_TRUE(content.GetPartName(4).empty());
  EXPECT_TRUE(content.GetPartName(-1).empty());
  EXPECT_EQ(content.GetPartIndex(L"content"), 2);
  // locale is declared but is not part of hd1. Lookups by name search the selected chain, so the
  // index is -1 and GetPart returns a record with an empty name.
  EXPECT_EQ(content.GetPartIndex(L"locale"), -1);
  EXPECT_EQ(content.GetPart(L"content").app_type, L"sd");
  EXPECT_TRUE(content.GetPart(L"locale").name.empty());
  EXPECT_EQ(content.GetPartAt(1).name, L"client");
  EXPECT_TRUE(content.GetPartAt(9).name.empty());
  // Unlike the lookups above, this one sees locale although the selected chain does not contain
  // it.
  EXPECT_TRUE(content.HasLangDeclared(L"locale"));
  EXPECT_FALSE(content.HasLangDeclared(L"client"));
  EXPECT_EQ(content.GetInitialAppType(), L"incomplete");
  EXPECT_EQ(content.GetDefaultChain(), L"sd1");
  EXPECT_EQ(content.GetAllParts(), (List{L"launcher", L"content", L"locale", L"client", L"hdcontent"}));
  // The two lists agree here because every chain is supported. With fewer chains a declared part
  // can drop out of the kept ones, as content does for f4, sd5 and hd5 in the integrity option
  // tests.
  EXPECT_EQ(content.GetKeptParts(), content.GetAllParts());
  EXPECT_EQ(content.GetSupportedChainNames(), (List{L"f0", L"sd1", L"hd1", L"f4", L"sd5", L"hd5"}));
}

TEST_F(ContentTest, ChainQueries) {
  EXPECT_TRUE(content.HasChain(L"f4"));
  EXPECT_FALSE(content.HasChain(L"x"));
  EXPECT_EQ(content.GetChainInfo(L"hd5").target, L"hd");
  EXPECT_TRUE(content.GetChainInfo(L"x").name.empty());
  // Among chains of the same target the first in code-unit order wins.
  EXPECT_EQ(content.GetChainForTarget(L"full"), L"f0");
  EXPECT_EQ(content.GetChainForTarget(L"hd"), L"hd1");
  EXPECT_EQ(content.GetChainForTarget(L"sd"), L"sd1");
  // incomplete is the initial app type and no chain has it as a target, so there is nothing to
  // return.
  EXPECT_TRUE(content.GetChainForTarget(L"incomplete").empty());
  List names;
  // These records come sorted by name, whereas GetSupportedChainNames gives f0, sd1, hd1, f4, sd5,
  // hd5. Code that pairs the two by position would mix up chains.
  for (const Content::CHAIN_INFO& chain : content.GetSupportedChains()) names.push_back(chain.name);
  EXPECT_EQ(names, (List{L"f0", L"f4", L"hd1", L"hd5", L"sd1", L"sd5"}));
}

TEST_F(ContentTest, CurrentIndexAndCompletion) {
  EXPECT_TRUE(content.SetCurrentIndex(3));
  EXPECT_EQ(content.GetCurrentPart(), L"hdcontent");
  // A bad index is not simply ignored: the call returns false and also drops the current index to
  // -1. The first pass shows it, going from 3 to -1 when asked for 4, one past the last part.
  // Passing -1 clears the index as well, but still counts as a failure.
  for (const std::int32_t bad : {4, -2, -1}) {
    EXPECT_FALSE(content.SetCurrentIndex(bad));
    EXPECT_EQ(content.GetCurrentIndex(), -1);
  }
  EXPECT_TRUE(content.SetCurrentPart(L"content"));
  EXPECT_EQ(content.GetCurrentIndex(), 2);
  // A name outside the chain is refused without touching the index, so 2 stays. This differs from
  // SetCurrentIndex, which loses the position.
  EXPECT_FALSE(content.SetCurrentPart(L"locale"));
  EXPECT_EQ(content.GetCurrentIndex(), 2);

  EXPECT_FALSE(content.IsPartCompleted(L"client"));
  content.SetPartCompleted(L"client", true);
  EXPECT_TRUE(content.IsPartCompleted(L"client"));
  content.SetPartCompleted(L"client", false);
  EXPECT_FALSE(content.IsPartCompleted(L"client"));
  content.SetPartCompleted(L"launcher", true);
  // Index 2 is current and launcher is completed at this point. The reset clears the completion
  // mark and goes back to part 0, but the chain stays selected.
  content.ResetProcessing();
  EXPECT_FALSE(content.IsPartCompleted(L"launcher"));
  EXPECT_EQ(content.GetCurrentIndex(), 0);
}

// checkOnly answers whether a change is possible, and keep stores the preferred name without
// selecting it. For sd1 with keep, the selected chain remains hd1 while GetCurrentChainInfo(false)
// reports sd1; with neither flag both become sd1. Asking for hd1, which is already selected,
// returns false whatever the flags but still logs its message.
TEST_F(ContentTest, PreferredChainOperations) {
  const struct {
    const wchar_t* chain;
    bool checkOnly, keep;
    bool result;
    const wchar_t* selectedAfter;
    const wchar_t* currentAfter;  // the chain GetCurrentChainInfo(false) reports
    std::vector<qx::test::LogEntry> log;
  } cases[] = {
      {L"hd1", false, false, false, L"hd1", L"hd1", {{0, L"Setting preferred chain: hd1..."}}},
      {L"hd1", true, false, false, L"hd1", L"hd1", {{0, L"Check possibility to set preferred chain: hd1..."}}},
      {L"hd1", false, true, false, L"hd1", L"hd1", {{0, L"Setting preferred chain: hd1..."}}},
      {L"sd1", true, false, true, L"hd1", L"hd1", {{0, L"Check possibility to set preferred chain: sd1..."}}},
      {L"sd1", false, true, true, L"hd1", L"sd1", {{0, L"Setting preferred chain: sd1..."}}},
      {L"sd1", false, false, true, L"sd1", L"sd1", {{0, L"Setting preferred chain: sd1..."}}},
      {L"", false, false, false, L"hd1", L"hd1", {}},  // already the (empty) preferred chain
      {L"zz", false, false, false, L"hd1", L"hd1",
       {{0, L"Setting preferred chain: zz..."},
        {1, L"Input preferred chain name zz was not found in available chains - ignoring"}}},
  };
  for (const auto& c : cases) {
    // The fixture is built once for the whole loop, so state would leak between rows. The fifth
    // row keeps sd1 as the preferred name; without a new start the sixth would find it already set
    // and log nothing.
    SetUp();
    // Index 2 and a completed client differ from what a new selection leaves, index 0 and no mark,
    // so the checks below can tell whether the chain was selected again.
    content.SetCurrentIndex(2);
    content.SetPartCompleted(L"client", true);
    EXPECT_EQ(content.SetPreferredChain(c.chain, c.checkOnly, c.keep), c.result) << String(c.chain).ToUtf8();
    EXPECT_EQ(content.GetSelectedChainName(), c.selectedAfter) << String(c.chain).ToUtf8();
    EXPECT_EQ(content.GetCurrentChainInfo(false).name, c.currentAfter) << String(c.chain).ToUtf8();
    EXPECT_EQ(log.Entries(), c.log) << String(c.chain).ToUtf8();
    // Selecting another chain resets the progress, while checking, keeping or refusing a name
    // leaves it alone. In the table this is true just for sd1 with both flags off.
    const bool reselected = String(c.selectedAfter) != L"hd1";
    EXPECT_EQ(content.GetCurrentIndex(), reselected ? 0 : 2);
    EXPECT_EQ(content.IsPartCompleted(L"client"), !reselected);
  }
}

// The message goes with a change of the preferred name, not with the call. The same second call
// without the first one logs its message in the table above.
TEST_F(ContentTest, KeepingThePreferredNameAgainLogsNothing) {
  EXPECT_TRUE(content.SetPreferredChain(L"sd1", false, true));
  log.Clear();
  EXPECT_TRUE(content.SetPreferredChain(L"sd1", false, false));  // now selects it
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(content.GetSelectedChainName(), L"sd1");
  EXPECT_EQ(content.GetCurrentChainInfo(false).name, L"sd1");  // selecting clears the preferred chain
}

TEST_F(ContentTest, SnapshotsRestoreTheProcessingState) {
  // Keeping f0 without selecting it gives the snapshot two different names to carry: hd1 as the
  // selected chain and f0 as the preferred one.
  content.SetPreferredChain(L"f0", false, true);
  content.SetCurrentIndex(2);
  content.SetPartCompleted(L"launcher", true);
  content.SetPartCompleted(L"client", true);
  const Content::ProcessingStatePtr snapshot = content.SaveProcessingState();

  // This overwrites what the snapshot holds: the chain changes, the progress starts again and the
  // preferred name is cleared. Restoring must therefore bring back each of them.
  content.SelectChain(L"sd5");
  EXPECT_EQ(content.GetSelectedChainName(), L"sd5");
  content.RestoreProcessingState(snapshot);
  EXPECT_EQ(content.GetSelectedChainName(), L"hd1");
  EXPECT_EQ(content.GetChainParts().size(), 4u);
  EXPECT_EQ(content.GetCurrentIndex(), 2);
  EXPECT_TRUE(content.IsPartCompleted(L"launcher"));
  EXPECT_TRUE(content.IsPartCompleted(L"client"));
  EXPECT_EQ(content.GetCurrentChainInfo(false).name, L"f0");
}

TEST_F(ContentTest, TheGuardPutsTheStateBack) {
  content.SetCurrentIndex(1);
  {
    // The guard needs a name. An unnamed temporary would be destroyed at the end of this statement
    // and would put the state back before the changes below are made.
    Content::ProcessingStateGuard guard(content);
    content.SetPartCompleted(L"hdcontent", true);
    content.SelectChain(L"f4");
  }
  // Index 1 was set before the guard and survives. The mark on hdcontent and the switch to f4 were
  // made inside its scope and are undone when it ends.
  EXPECT_EQ(content.GetSelectedChainName(), L"hd1");
  EXPECT_EQ(content.GetCurrentIndex(), 1);
  EXPECT_FALSE(content.IsPartCompleted(L"hdcontent"));
}

TEST_F(ContentTest, ASnapshotOfAChainNoLongerSupportedSelectsNothing) {
  content.SetCurrentIndex(3);
  content.SetPartCompleted(L"hdcontent", true);
  const Content::ProcessingStatePtr snapshot = content.SaveProcessingState();
  // Only sd1 is supported from here on, so the chain named in the snapshot cannot be selected any
  // more.
  content.SelectInitialChain({L"sd1"}, String());
  log.Clear();
  // The restore does not fall back to sd1, which was selected just before. It logs the problem and
  // leaves the object with no chain and no parts, so a caller has to select one again.
  content.RestoreProcessingState(snapshot);
  EXPECT_EQ(log.Count(1, L"Chain hd1 is not supported"), 1u);
  EXPECT_FALSE(content.HasChain(L"hd1"));  // no entry was added
  EXPECT_EQ(content.GetPartCount(), 0);
  EXPECT_TRUE(content.GetCurrentPart().empty());
  EXPECT_TRUE(content.GetSelectedChainName().empty());
}

// In the chain named both, a and b each carry both flags. The roles still go to two different
// parts: a becomes the system part and b the stats part.
TEST(ContentPartsTest, StatsAndSystemPartsOfAChain) {
  qx::test::TempDir dir;
  Content content;
  content.LoadChainsConfig(dir.WriteFile(
      "chains.xml",
      "<protocol><parts><part name=\"a\" system=\"1\" stats=\"1\"/><part name=\"b\" system=\"1\" stats=\"1\"/>"
      "<part name=\"launcher\" system=\"1\"/><part name=\"data\"/></parts>"
      "<app_types><app_type name=\"i\" initial=\"1\"/><app_type name=\"t\"/></app_types>"
      "<targets><target name=\"t\"/></targets><chains>"
      "<chain name=\"both\" target=\"t\" default=\"1\"><part name=\"a\"/><part name=\"b\"/></chain>"
      "<chain name=\"nostats\" target=\"t\"><part name=\"data\"/><part name=\"launcher\"/></chain>"
      "</chains></protocol>"));
  qx::test::LogCapture log;
  // With an empty second argument the chain marked default is selected.
  content.SelectInitialChain({L"both", L"nostats"}, String());
  EXPECT_EQ(content.GetSelectedChainName(), L"both");
  EXPECT_EQ(content.GetSystemPart(), L"a");
  EXPECT_EQ(content.GetStatsPart(), L"b");
  log.Clear();
  // launcher fills the system role, but neither part of this chain has the stats flag. The missing
  // role appears as an empty name in the log entry.
  content.SelectChain(L"nostats");
  EXPECT_EQ(log.Entries(),
            (std::vector<qx::test::LogEntry>{{2, L"Not all unique parts found - stats=''; system='launcher'"}}));
}

// Only an exact match of the whole set is converted: client alone becomes f0, and client with
// hdcontent becomes sd1 and hd1. One extra name, such as x, leaves the set as it was, and so does
// a set without client.
TEST(ContentNamesTest, LegacyChainSets) {
  const struct {
    Set in;
    Set out;
  } cases[] = {
      {{L"client"}, {L"f0"}},
      {{L"client", L"hdcontent"}, {L"sd1", L"hd1"}},
      {{L"client", L"locale"}, {L"client", L"locale"}},
      {{L"hdcontent"}, {L"hdcontent"}},
      {{L"client", L"hdcontent", L"x"}, {L"client", L"hdcontent", L"x"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The conversion changes its argument in place, so it works on a copy of the constant row.
    Set set = c.in;
    Content::ConvertLegacyChainSet(set);
    EXPECT_EQ(set, c.out);
  }
}

// Both content and client lead to sd1. The match respects case, and a name that is not in the
// mapping, such as hd5 or an empty one, passes through unchanged.
TEST(ContentNamesTest, ContentNamesMapToChains) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {{L"content", L"sd1"}, {L"client", L"sd1"}, {L"hdcontent", L"hd1"}, {L"hd5", L"hd5"},
               {L"Content", L"Content"}, {L"", L""}};
  for (const auto& c : cases) {
    String name = c.in;
    qx::utils::MapContentToChain(name);
    EXPECT_EQ(name, c.out);
  }
  // The key joins the chain and the part in that order, so each pair has its own entry.
  EXPECT_EQ(Content::SubchainKey(L"hd1", L"content"), L"subchain_hd1_content");
}

}  // namespace
