// Choosing the supported chains and the selected chain from what the
// preferences request and what app_type.xml recorded.
#include <gtest/gtest.h>

#include "Config/qxContent.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using qx::Content;
using qx::String;
using qx::test::LogEntry;
using List = Content::StringList;
using Set = Content::StringSet;
using LogEntries = std::vector<LogEntry>;

// Parts in the order the built-in description declares them. Kept parts follow this order, not the
// order in which a chain lists them: sd1 lists launcher, client, content, but its kept list reads
// launcher, content, client.
const List kAllParts = {L"launcher", L"content", L"locale", L"client", L"hdcontent"};

// The selected chain comes from the first source that suits a supported chain: the target passed
// in, then switch_to_type, then active_type, and failing these the first supported chain. With
// target full, switch-to hd and active sd over f0, sd1 and hd1, the target wins and f0 is
// selected.
TEST(ChainSelectionTest, BuiltInDescription) {
  const struct {
    const char* name;
    // The request is a set, so its order carries no meaning; supported chains come out in
    // declaration order. If no requested name is known, the default chain sd1 is supported
    // instead.
    Set requested;
    const wchar_t* target;
    const wchar_t* switchTo;
    const wchar_t* active;
    List supported;
    // Union of the parts of the supported chains, each part once: sd5 and hd5 together give
    // launcher, locale, client, hdcontent.
    List kept;
    const wchar_t* selected;
    // Unknown names share one entry, as in 'x1, y2'. On a fresh Content an empty request logs
    // neither bad app types nor the selection, but a bad target is still reported.
    LogEntries log;
  } cases[] = {
      {"one chain", {L"hd1"}, L"", L"", L"",
       {L"hd1"}, {L"launcher", L"content", L"client", L"hdcontent"}, L"hd1",
       {{0, L"Restored selected chain: hd1"}}},
      {"switch-to app type", {L"sd1", L"hd1"}, L"", L"hd", L"",
       {L"sd1", L"hd1"}, {L"launcher", L"content", L"client", L"hdcontent"}, L"hd1",
       {{0, L"Restored selected chain: hd1"}}},
      {"first supported in declaration order", {L"hd1", L"sd1"}, L"", L"", L"",
       {L"sd1", L"hd1"}, {L"launcher", L"content", L"client", L"hdcontent"}, L"sd1",
       {{0, L"Restored selected chain: sd1"}}},
      {"unknown name", {L"x1"}, L"", L"", L"",
       {L"sd1"}, {L"launcher", L"content", L"client"}, L"sd1",
       {{1, L"Value(s) 'x1' in tag /info/supported_chains unknown"}, {0, L"Restored selected chain: sd1"}}},
      {"unknown names beside a known one", {L"hd1", L"x1", L"y2"}, L"", L"", L"",
       {L"hd1"}, {L"launcher", L"content", L"client", L"hdcontent"}, L"hd1",
       {{1, L"Value(s) 'x1, y2' in tag /info/supported_chains unknown"}, {0, L"Restored selected chain: hd1"}}},
      {"target that suits no chain", {L"sd1"}, L"hd", L"hd", L"full",
       {L"sd1"}, {L"launcher", L"content", L"client"}, L"sd1",
       {{1, L"Target value 'hd' does not suit any supported chain, using app_type.xml"},
        {1, L"Target value 'hd' in tag switch_to_type of app_type.xml does not suit any supported chain"},
        {1, L"Target value 'full' in tag active_type of app_type.xml does not suit any supported chain"},
        {0, L"Restored selected chain: sd1"}}},
      {"target beats the app types", {L"sd1", L"hd1", L"f0"}, L"full", L"hd", L"sd",
       {L"f0", L"sd1", L"hd1"}, {L"launcher", L"content", L"client", L"hdcontent"}, L"f0",
       {{0, L"Restored selected chain: f0"}}},
      {"active app type", {L"sd5", L"hd5"}, L"", L"", L"hd",
       {L"sd5", L"hd5"}, {L"launcher", L"locale", L"client", L"hdcontent"}, L"hd5",
       {{0, L"Restored selected chain: hd5"}}},
      {"same target: code-unit order", {L"f4", L"f0"}, L"full", L"", L"",
       {L"f0", L"f4"}, {L"launcher", L"content", L"locale", L"client"}, L"f0",
       {{0, L"Restored selected chain: f0"}}},
      {"quiet first run", {}, L"", L"zz", L"zz",
       {L"sd1"}, {L"launcher", L"content", L"client"}, L"sd1", {}},
      {"quiet run still reports the target", {}, L"zz", L"", L"",
       {L"sd1"}, {L"launcher", L"content", L"client"}, L"sd1",
       {{1, L"Target value 'zz' does not suit any supported chain, using app_type.xml"}}},
      {"every chain", {L"f0", L"sd1", L"hd1", L"f4", L"sd5", L"hd5"}, L"", L"", L"",
       {L"f0", L"sd1", L"hd1", L"f4", L"sd5", L"hd5"}, kAllParts, L"f0",
       {{0, L"Restored selected chain: f0"}}},
  };
  for (const auto& c : cases) {
    Content content;
    content.LoadChainsConfig(String());
    // The active type goes first here, the reverse of the field order in the case table.
    content.SetAppTypeState({c.active, c.switchTo});
    // Capturing starts after loading, so the expected entries cover the selection alone.
    qx::test::LogCapture log;
    content.SelectInitialChain(c.requested, c.target);
    EXPECT_EQ(content.GetSupportedChainNames(), c.supported) << c.name;
    EXPECT_EQ(content.GetKeptParts(), c.kept) << c.name;
    EXPECT_EQ(content.GetSelectedChainName(), c.selected) << c.name;
    EXPECT_EQ(log.Entries(), c.log) << c.name;
    // The supported maps hold exactly the supported chains.
    EXPECT_EQ(content.GetSupported().chains.size(), c.supported.size()) << c.name;
    EXPECT_EQ(content.GetSupported().chainParts.size(), c.supported.size()) << c.name;
    EXPECT_EQ(content.GetCurrentIndex(), 0) << c.name;
  }
}

TEST(ChainSelectionTest, LaterRunsReplaceAndLogFully) {
  Content content;
  content.LoadChainsConfig(String());
  // The unknown active type goes unused in the first run, because target hd already settles the
  // choice; it is reported in the second run, which has no target.
  content.SetAppTypeState({L"zz", L""});
  // Both chains have target hd, and the tie goes to hd1.
  content.SelectInitialChain({L"hd1", L"hd5"}, L"hd");
  EXPECT_EQ(content.GetSelectedChainName(), L"hd1");
  qx::test::LogCapture log;
  content.SelectInitialChain({}, String());  // not quiet: chains were supported before
  EXPECT_EQ(content.GetSupportedChainNames(), (List{L"sd1"}));
  // hdcontent and locale belonged to hd1 and hd5, so they must drop out once only sd1 is
  // supported.
  EXPECT_EQ(content.GetKeptParts(), (List{L"launcher", L"content", L"client"}));
  EXPECT_EQ(log.Entries(),
            (LogEntries{{1, L"Target value 'zz' in tag active_type of app_type.xml does not suit any supported chain"},
                 {0, L"Restored selected chain: sd1"}}));
}

// An empty request falls back on the default chain. Neither chain here is marked as default, so
// the supported list, the kept parts and the selection stay empty.
TEST(ChainSelectionTest, WithoutADefaultChainNothingIsSelected) {
  qx::test::TempDir dir;
  Content content;
  content.LoadChainsConfig(dir.WriteFile(
      "chains.xml",
      "<protocol><parts><part name=\"p\"/><part name=\"q\"/></parts>"
      "<app_types><app_type name=\"i\" initial=\"1\"/><app_type name=\"t\"/></app_types>"
      "<targets><target name=\"t\"/></targets>"
      "<chains><chain name=\"a\" target=\"t\"><part name=\"p\"/></chain>"
      "<chain name=\"b\" target=\"t\"><part name=\"p\"/><part name=\"q\"/><part name=\"p\"/></chain>"
      "</chains></protocol>"));
  // Loading this document logs entries of its own, such as the missing default chain, so the
  // capture must begin after it.
  qx::test::LogCapture log;
  content.SelectInitialChain({}, String());
  EXPECT_TRUE(content.GetSupportedChainNames().empty());
  EXPECT_TRUE(content.GetKeptParts().empty());
  EXPECT_TRUE(content.GetSelectedChainName().empty());
  EXPECT_EQ(log.Entries(),
            (LogEntries{{2, L"Cannot use first available chain as selected - supported chains empty: missing default "
                     L"chains?"}}));

  // A later run selects, and kept parts list each declared part once.
  content.SelectInitialChain({L"a", L"b"}, String());
  EXPECT_EQ(content.GetSelectedChainName(), L"a");
  // Chain b lists p twice and chain a lists it too, yet p is kept once.
  EXPECT_EQ(content.GetKeptParts(), (List{L"p", L"q"}));

  // A run that supports nothing keeps the previous selection.
  log.Clear();
  // The unknown name leaves no supported chain and there is no default to step in, so the
  // selection is still a from the run before.
  content.SelectInitialChain({L"zz"}, String());
  EXPECT_EQ(content.GetChainParts(), (List{L"p"}));
  const auto entries = log.Entries();
  // Stops the test here if the count differs, since the lines below index into the entries.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].level, 2);
  // The closing entry names a even though a is no longer supported.
  EXPECT_EQ(entries[2], (LogEntry{0, L"Restored selected chain: a"}));
}

}  // namespace
