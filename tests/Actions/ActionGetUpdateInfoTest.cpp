// The pieces every update query shares: the query address, the version texts and
// the reading of the answer.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "Actions/Fetch/VolumeProgress.h"
#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Query/UpdateXmlReader.h"
#include "Actions/Run/UpdateContext.h"
#include "Base/qxLog.h"
#include "Config/PreferencesTestSupport.h"
#include "Http/qxBodyExcerpt.h"
#include "Support/RecordedLiveSettings.h"

namespace {

using qx::String;

// The rule depends on the part. For content, leading zeros of the first number go, but one digit
// stays: 007.12 becomes 7.12 and 000.5 becomes 0.5. For client and launcher, a first number of
// exactly five digits splits as one, two and two: 10203.456 gives 1, 02, 03 and so 1.2.3.456. With
// four or six digits, with nothing after the dot or with a trailing blank the text comes back
// unchanged. A version that starts with "0.unknown", in upper or lower case, becomes plain
// "unknown".
TEST(NormalizeVersionTest, Table) {
  struct Case {
    const wchar_t* part;
    const wchar_t* version;
    const wchar_t* expected;
  };
  const std::vector<Case> cases = {
      {L"content", L"007.12", L"7.12"},
      {L"content", L"000.5", L"0.5"},
      {L"content", L"0.5", L"0.5"},
      {L"content", L"12.3", L"12.3"},
      {L"content", L"1.2.3", L"1.2.3"},
      {L"content", L"10203.456", L"10203.456"},
      {L"Content", L"007.12", L"007.12"},  // the part name is compared exactly
      {L"client", L"10203.456", L"1.2.3.456"},
      {L"client", L"00000.7", L"0.0.0.7"},
      {L"launcher", L"12345.0", L"1.23.45.0"},
      {L"launcher", L"1234.5", L"1234.5"},
      {L"launcher", L"123456.7", L"123456.7"},
      {L"launcher", L"10203.", L"10203."},
      {L"launcher", L"10203.456 ", L"10203.456 "},
      {L"client", L"007.12", L"007.12"},
      {L"client", L"0.UNKNOWN.1", L"unknown"},
      {L"content", L"0.unknown", L"unknown"},
      {L"hdcontent", L"0.Unknown-beta", L"unknown"},
      {L"client", L"unknown", L"unknown"},
      {L"client", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionGetUpdateInfo::normalizeVersion(c.part, c.version), String(c.expected))
        << String(c.part).ToUtf8() << " " << String(c.version).ToUtf8();
  }
}

}  // namespace

namespace {

using qx::PatchInfo;
using Volume = PatchInfo::ArchiveVolumeFile;

// Fixture for the tests that need preferences and a captured log. SetUp leaves the same three
// parts selected that kChain lists, so Parse and the calls that pass kChain directly work with the
// same chain.
class UpdateInfoTest : public qx::test::OwnPreferencesTest {
 protected:
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content
  }
  // Reads the text for the transport and the chain of a run's context made now.
  std::optional<qx::PatchInfo> Parse(const String& text, bool normalize) {
    const UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
    return ActionGetUpdateInfo::parseUpdateInfo(text, normalize, context.fetch.transport, context.chain);
  }
};

// update.xml for the target "client" from 1.0 to 1.1 with the given content items.
std::string Answer(const std::string& items, const std::string& extra = "") {
  // The extra elements go between the versions and the content, as children of patch. The two
  // versions differ, so the content is read; with equal versions the reader would drop it.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
         "<version_from>1.0</version_from><version_to>1.1</version_to>" +
         extra + "<content>" + items + "</content></patch>";
}

// Name and size go in as given, without XML escaping, so a test can pass values the reader must
// refuse. The last argument replaces the default torrent element: passing web seeds or an empty
// text also makes an item without a torrent, which is unusable when BitTorrent is the only
// transport.
std::string Item(const std::string& name, const std::string& size, const std::string& more = "<torrent>t</torrent>") {
  return "<item patchid=\"p\"><name>" + name + "</name><size>" + size + "</size><http>http://h/" + name +
         "</http>" + more + "</item>";
}

// Needs at least one archive with at least one volume, since front() of an empty container is
// undefined. The result refers into the description, so use it only while info lives.
const Volume& FirstVolume(const PatchInfo& info) { return *info.archives.front()->GetVolumes().front(); }

// The source a run of the transport begins the first volume with.
FetchSource FirstSource(const PatchInfo& info, TRANSPORT_TYPE transport) {
  // A new progress object for each call, so no state of an earlier run can influence the source.
  // The source is returned by value, because the object ends with the function.
  VolumeProgress volumes;
  volumes.Begin(info, transport);
  return volumes.Of(FirstVolume(info)).source;
}

// The order matters: the request address lists the targets and their versions in this order.
const std::vector<String> kChain = {L"launcher", L"client", L"content"};

// Everything the reader puts into a description, as one text.
std::string Summary(const std::optional<PatchInfo>& info) {
  // An unusable answer gets a text of its own, so that two unusable readings compare as equal and
  // a usable one differs from both.
  if (!info) return "unusable";
  // IsUpToDate() is part of the text because it depends on the chain the reader was given, which
  // would show if the chain came from the preferences instead.
  String text = String::Format(L"%s %s>%s dc=%s ref=%s up=%d;", info->target, info->version_from, info->version_to,
                               info->dynamic_content, info->reference_repository, info->IsUpToDate() ? 1 : 0);
  for (const auto& [part, latest] : info->parts) text += String::Format(L"%s=%d,", part, latest ? 1 : 0);
  for (const auto& archive : info->archives) {
    for (const auto& v : archive->GetVolumes()) {
      text += String::Format(L" [%s %d %s %s ptp=%d", v->patchid, v->index, v->name, v->http_url,
                             v->private_ptp_enabled ? 1 : 0);
      for (const String& seed : v->web_seeds) text += L" " + seed;
      text += L"]";
    }
  }
  return text.ToUtf8();
}

// The target list is joined with commas, then one version key follows per chain part in chain
// order, and the language comes last. The blank in "7 beta" stays a blank.
TEST(UpdateRequestTest, RequestUrlKeepsItsKeysInOrderAndUnescaped) {
  qx::test::RecordedLiveSettings live;
  live.versions = {{L"client", L"1.2.3.4"}, {L"content", L"7 beta"}};
  live.language = L"de";
  UpdateSettings settings;
  settings.chain = kChain;
  settings.protocolVersion = 4;
  // The context keeps using the live settings through the pointer, so they are declared first and
  // outlive it. The launcher version set further down still reaches the address as
  // launcher_ver=2.0.
  UpdateContext context(settings, &live);
  context.installId = L"ABC123";
  // The versions are those of the moment the address is made.
  live.versions[L"launcher"] = L"2.0";
  EXPECT_EQ(ActionGetUpdateInfo::makeRequestUrl(L"http://u/update", context).ToUtf8(),
            "http://u/update?protocol_ver=4&install_id=ABC123&target=launcher,client,content"
            "&launcher_ver=2.0&client_ver=1.2.3.4&content_ver=7 beta&lang=de");
}

// Runs one table of documents through parseUpdateInfo. A row with a check must be readable and
// pass it; a row without one must give no description and exactly one error line.
TEST_F(UpdateInfoTest, Answers) {
  struct Case {
    const char* what;
    std::string xml;
    TRANSPORT_TYPE transport;
    std::function<void(const PatchInfo&)> check;  // null: the answer is unusable
  };
  // These helpers build checks that run later, in the loop below. They capture the expected values
  // by copy, since the parameters are gone by then.
  const auto seeds = [](std::set<String> expected) {
    return [expected](const PatchInfo& info) { EXPECT_EQ(FirstVolume(info).web_seeds, expected); };
  };
  const auto size = [](std::uint64_t expected) {
    return [expected](const PatchInfo& info) { EXPECT_EQ(FirstVolume(info).size, expected); };
  };
  const auto source = [](TRANSPORT_TYPE transport, FetchSource expected) {
    return [=](const PatchInfo& info) { EXPECT_EQ(FirstSource(info, transport), expected); };
  };
  const auto kBoth = TRANSPORT_COMBINED;
  // Sizes from 1 to 4294967295 fit, while 0 and 4294967296 are refused. A web seed with threads N
  // of at least 1 becomes N addresses ending in ?_idx=1 to ?_idx=N; with 0 or a negative number
  // the plain address is used once. The volume's own http address is always among the seeds, and
  // repeated addresses count once. Addresses with a gopher or file scheme make the whole answer
  // unusable, whatever the case of the scheme's letters.
  const std::vector<Case> cases = {
      {"size 0", Answer(Item("a.qxpkg.001", "0")), kBoth, nullptr},
      {"size -1", Answer(Item("a.qxpkg.001", "-1")), kBoth, nullptr},
      {"size 2^32", Answer(Item("a.qxpkg.001", "4294967296")), kBoth, nullptr},
      {"size not a number", Answer(Item("a.qxpkg.001", "12kB")), kBoth, nullptr},
      {"size missing", Answer("<item><name>a</name><http>http://h/a</http></item>"), kBoth, nullptr},
      {"size 2^32-1", Answer(Item("a.qxpkg.001", "4294967295")), kBoth, size(4294967295u)},
      {"name with /", Answer(Item("d/a.qxpkg.001", "5")), kBoth, nullptr},
      {"name with \\", Answer(Item("d\\a.qxpkg.001", "5")), kBoth, nullptr},
      {"name ..", Answer(Item("..", "5")), kBoth, nullptr},
      {"name empty", Answer(Item("", "5")), kBoth, nullptr},
      {"no http", Answer("<item><name>a</name><size>5</size></item>"), kBoth, nullptr},
      {"version_to missing",
       "<patch><target>client</target><version_from>1.0</version_from><content>" + Item("a", "5") +
           "</content></patch>",
       kBoth, nullptr},
      {"not xml", "<patch><target>client</target>", kBoth, nullptr},
      {"threads 3",
       Answer(Item("a", "5", "<web_seeds><url threads=\"3\">http://s/a</url></web_seeds>")), kBoth,
       seeds({L"http://h/a", L"http://s/a?_idx=1", L"http://s/a?_idx=2", L"http://s/a?_idx=3"})},
      {"threads 0", Answer(Item("a", "5", "<web_seeds><url threads=\"0\">http://s/a</url></web_seeds>")), kBoth,
       seeds({L"http://h/a", L"http://s/a"})},
      {"threads -5", Answer(Item("a", "5", "<web_seeds><url threads=\"-5\">http://s/a</url></web_seeds>")), kBoth,
       seeds({L"http://h/a", L"http://s/a"})},
      {"threads beyond the bound yield 64 entries",
       Answer(Item("a", "5", "<web_seeds><url threads=\"2000000000\">http://s/a</url></web_seeds>")), kBoth,
       [](const PatchInfo& info) {
         const std::set<String>& got = FirstVolume(info).web_seeds;
         // The thread count is capped at 64, so there are 64 numbered addresses plus the volume's
         // own http address, 65 in all.
         EXPECT_EQ(got.size(), 65u);
         EXPECT_EQ(got.count(L"http://s/a?_idx=64"), 1u);
         EXPECT_EQ(got.count(L"http://s/a?_idx=65"), 0u);
       }},
      {"same seed twice",
       Answer(Item("a", "5", "<web_seeds><url>http://s/a</url><url>http://s/a</url><url>http://h/a</url></web_seeds>")),
       kBoth, seeds({L"http://h/a", L"http://s/a"})},
      {"blanks in addresses are escaped, the name stays",
       Answer(Item("big map.qxpkg.001", "5", "<torrent>http://h/big map.torrent</torrent>")), kBoth,
       [](const PatchInfo& info) {
         EXPECT_EQ(FirstVolume(info).name, L"big map.qxpkg.001");
         EXPECT_EQ(FirstVolume(info).http_url, L"http://h/big%20map.qxpkg.001");
         EXPECT_EQ(FirstVolume(info).torrent, L"http://h/big%20map.torrent");
         // The http address enters the seeds after escaping. If the unescaped spelling were added
         // as well, the set would hold two entries for one address.
         EXPECT_EQ(FirstVolume(info).web_seeds, std::set<String>{L"http://h/big%20map.qxpkg.001"});
       }},
      {"volume address of another protocol",
       Answer("<item><name>a</name><size>5</size><http>gopher://127.0.0.1:6379/_SET%20owned%201</http></item>"), kBoth,
       nullptr},
      {"torrent address of another protocol", Answer(Item("a", "5", "<torrent>file:///etc/passwd</torrent>")), kBoth,
       nullptr},
      {"web seed of another protocol",
       Answer(Item("a", "5", "<web_seeds><url threads=\"2\">FILE:///etc/passwd</url></web_seeds>")), kBoth, nullptr},
      {"reference repository of another protocol",
       Answer(Item("a", "5"), "<reference_repository>gopher://127.0.0.1:6379/_x</reference_repository>"), kBoth,
       nullptr},
      {"https addresses",
       Answer("<item><name>a</name><size>5</size><http>HTTPS://h/a</http><torrent>https://h/t</torrent></item>",
              "<reference_repository>https://h/originals/</reference_repository>"),
       kBoth,
       [](const PatchInfo& info) {
         EXPECT_EQ(info.reference_repository, L"https://h/originals/");
         EXPECT_EQ(FirstVolume(info).torrent, L"https://h/t");
       }},
      {"no torrent, both transports", Answer(Item("a", "5", "")), kBoth, source(kBoth, FetchSource::Http)},
      {"torrent, both transports", Answer(Item("a", "5")), kBoth, source(kBoth, FetchSource::TorrentFile)},
      {"torrent, HTTP only", Answer(Item("a", "5")), TRANSPORT_HTTP, source(TRANSPORT_HTTP, FetchSource::Http)},
      {"torrent, BitTorrent only", Answer(Item("a", "5")), TRANSPORT_TORRENT,
       source(TRANSPORT_TORRENT, FetchSource::TorrentFile)},
      {"no torrent, BitTorrent only", Answer(Item("a", "5", "")), TRANSPORT_TORRENT, nullptr},
      {"equal versions",
       "<patch><target>client</target><version_from>1.1</version_from><version_to>1.1</version_to><content>" +
           Item("a", "5") + "</content></patch>",
       kBoth,
       [](const PatchInfo& info) {
         EXPECT_EQ(info.target, L"client");
         // Equal versions mean there is nothing to fetch: both versions are emptied and the listed
         // item is ignored, while the target is kept.
         EXPECT_TRUE(info.version_from.empty());
         EXPECT_TRUE(info.version_to.empty());
         EXPECT_TRUE(info.archives.empty());
       }},
      {"no version_from",
       "<patch><target>client</target><dynamic_content>http://d/</dynamic_content><parts>"
       "<part name=\" launcher\" latest=\" TRUE \"/><part name=\"client\" latest=\"1\"/>"
       "<part name=\"content\" latest=\"True\"/><part name=\"hdcontent\" latest=\"yes\"/>"
       "<part name=\"locale\" latest=\"0\"/><part name=\"x\"/><part name=\"\" latest=\"1\"/></parts>"
       "<content>" + Item("a", "5") + "</content></patch>",
       kBoth,
       [](const PatchInfo& info) {
         // Blanks around the part name and the latest value are trimmed. Only "1" and "true" in
         // any case count as latest; "yes", "0" and a missing attribute give false. The entry with
         // the empty name is dropped, so seven elements leave six parts.
         const std::map<String, bool> expected = {{L"launcher", true},  {L"client", true}, {L"content", true},
                                                  {L"hdcontent", false}, {L"locale", false}, {L"x", false}};
         EXPECT_EQ(info.parts, expected);
         EXPECT_EQ(info.dynamic_content, L"http://d/");
         EXPECT_TRUE(info.archives.empty());
         // Only the parts of the chain decide. hdcontent, locale and x are not latest, yet the
         // result is up to date because launcher, client and content are. A chain part that the
         // answer does not list counts as not latest, as the next case shows.
         EXPECT_TRUE(info.IsUpToDate());
       }},
      {"no version_from, a chain part not latest",
       "<patch><target>client</target><parts><part name=\"launcher\" latest=\"1\"/>"
       "<part name=\"client\" latest=\"1\"/></parts></patch>",
       kBoth, [](const PatchInfo& info) { EXPECT_FALSE(info.IsUpToDate()); }},
      {"packages in the order of their first volume",
       Answer("<item patchid=\"B\"><name>b.qxpkg.001</name><size>1</size><http>http://h/1</http></item>"
              "<item patchid=\"A\"><name>a.qxpkg.001</name><size>2</size><http>http://h/2</http></item>"
              "<item patchid=\"B\"><name>b.qxpkg.002</name><size>3</size><http name=\"cdn\">http://h/3</http></item>",
              "<private_ptp_enabled>TRUE</private_ptp_enabled>"),
       kBoth,
       [](const PatchInfo& info) {
         // Items with the same patchid form one package even when another package's item stands
         // between them. This assertion leaves only the lambda when it fails, so the loop goes on
         // with the next case.
         ASSERT_EQ(info.archives.size(), 2u);
         const auto& b = *info.archives.front();
         EXPECT_EQ(b.GetPatchId(), L"B");
         EXPECT_EQ(b.GetName(), L"b.qxpkg");
         // The sum of the package's own volumes: 1 + 3.
         EXPECT_EQ(b.GetSize(), 4u);
         ASSERT_EQ(b.GetVolumes().size(), 2u);
         EXPECT_EQ(b.GetVolumes()[0]->index, 0);
         // The index counts items over the whole document, not within the package. The item of
         // package A took 1, so B's second volume has 2.
         EXPECT_EQ(b.GetVolumes()[1]->index, 2);
         EXPECT_TRUE(b.IsPrivatePtpEnabled());
         EXPECT_EQ(info.archives.back()->GetName(), L"a.qxpkg");
         // The name comes from the attribute of the third item's http element; the two items
         // before it carry none.
         EXPECT_EQ(info.GetHttpName(), L"cdn");
         EXPECT_FALSE(info.IsUpToDate());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the preferences say does not count: the reader is given the transport.
    Prefs()->SetLauncherTransport(c.transport == TRANSPORT_TORRENT ? TRANSPORT_HTTP : TRANSPORT_TORRENT);
    // Cleared for each case, so that the count of one error line below covers this document alone.
    log.Clear();
    const auto info = ActionGetUpdateInfo::parseUpdateInfo(String(c.xml.c_str()), false, c.transport, kChain);
    // An empty std::function tests as false. It must not be called, which would throw, hence the
    // continue.
    if (!c.check) {
      EXPECT_FALSE(info.has_value());
      // The whole document is logged once, as one error line.
      EXPECT_EQ(log.Count(LOG_ERROR, String::Format(L"invalid xml data.\r\nxml:\r\n%s", String(c.xml.c_str()))), 1u);
      continue;
    }
    ASSERT_TRUE(info.has_value());
    c.check(*info);
  }
  EXPECT_FALSE(Parse(String(), false).has_value());
}

// The same document with the same arguments reads the same whatever the preferences
// hold; the arguments, not the preferences, decide the volumes' states and whether
// the description is up to date.
TEST_F(UpdateInfoTest, TheArgumentsAloneDecideWhatAnAnswerReads) {
  // Item a has a torrent and b has none. One volume that the transport cannot fetch spoils the
  // whole answer, so this document is unusable over BitTorrent alone and readable over the other
  // two transports.
  const String withPackage(Answer(Item("a", "5") + Item("b", "6", "")).c_str());
  const String latest(
      "<patch><target>client</target><parts><part name=\"launcher\" latest=\"1\"/>"
      "<part name=\"client\" latest=\"1\"/><part name=\"content\" latest=\"1\"/></parts></patch>");
  // The second chain ends in hdcontent, which the "latest" document does not list, so the two
  // chains must give different answers about being up to date.
  const std::vector<std::vector<String>> chains = {kChain, {L"launcher", L"client", L"hdcontent"}};
  for (const String& xml : {withPackage, latest}) {
    for (const TRANSPORT_TYPE transport : {TRANSPORT_TORRENT, TRANSPORT_HTTP, TRANSPORT_COMBINED}) {
      for (const auto& chain : chains) {
        SCOPED_TRACE(String::Format(L"%s %d %s", xml.substr(0, 60), static_cast<int>(transport), chain.back()).ToUtf8());
        // Collects the summaries for one set of arguments under six preference settings, three
        // transports times two chains. If the preferences have no influence, the six texts fall
        // together into one entry.
        std::set<std::string> seen;
        for (const TRANSPORT_TYPE prefsTransport : {TRANSPORT_TORRENT, TRANSPORT_HTTP, TRANSPORT_COMBINED}) {
          for (const char* prefsChain : {"sd1", "hd1"}) {
            Prefs()->SetLauncherTransport(prefsTransport);
            Chains().SelectInitialChain({String(prefsChain)}, L"");
            seen.insert(Summary(ActionGetUpdateInfo::parseUpdateInfo(xml, false, transport, chain)));
          }
        }
        EXPECT_EQ(seen.size(), 1u) << *seen.begin();
      }
    }
  }
  const auto read = [&](const String& xml, TRANSPORT_TYPE transport, const std::vector<String>& chain) {
    return ActionGetUpdateInfo::parseUpdateInfo(xml, false, transport, chain);
  };
  EXPECT_FALSE(read(withPackage, TRANSPORT_TORRENT, kChain).has_value());  // b has no torrent
  EXPECT_EQ(FirstSource(*read(withPackage, TRANSPORT_HTTP, kChain), TRANSPORT_HTTP), FetchSource::Http);
  EXPECT_EQ(FirstSource(*read(withPackage, TRANSPORT_COMBINED, kChain), TRANSPORT_COMBINED),
            FetchSource::TorrentFile);
  EXPECT_TRUE(read(latest, TRANSPORT_COMBINED, kChain)->IsUpToDate());
  EXPECT_FALSE(read(latest, TRANSPORT_COMBINED, chains[1])->IsUpToDate());  // hdcontent is not latest
}

// The reader itself only answers: the asker decides what to log.
TEST_F(UpdateInfoTest, TheReaderTellsWhyAndLogsNothing) {
  log.Clear();
  // Size 0 makes the answer unusable. The reader hands the reason back as text, and the error line
  // that other tests count is written by parseUpdateInfo.
  const auto unusable = UpdateXmlReader::Read(String(Answer(Item("a", "0")).c_str()), {TRANSPORT_COMBINED, kChain, false});
  EXPECT_FALSE(unusable.info.has_value());
  EXPECT_EQ(unusable.failure, L"xml parsing error.");
  const auto usable = UpdateXmlReader::Read(String(Answer(Item("a", "5")).c_str()), {TRANSPORT_COMBINED, kChain, false});
  ASSERT_TRUE(usable.info.has_value());
  EXPECT_TRUE(usable.failure.empty());
  // The chain travels inside the description, whose IsUpToDate() takes no argument.
  EXPECT_EQ(usable.info->chain_parts, kChain);
  EXPECT_TRUE(log.Texts().empty());
}

// The html element is never closed, so the text is not valid XML. Short documents are logged in
// full, but a long one must not flood the log.
TEST_F(UpdateInfoTest, AHugeUnusableAnswerIsLoggedByItsBeginning) {
  const std::string huge = "<html>" + std::string(1024 * 1024, 'x');
  log.Clear();
  ASSERT_FALSE(Parse(String(huge.c_str()), false).has_value());
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);
  // Twice the excerpt size leaves room for the message text around the excerpt.
  EXPECT_LT(lines[0].size(), 2u * qx::http::kBodyExcerptBytes);
  EXPECT_NE(lines[0].find(L"<html>xxx"), std::wstring::npos);
  // The count is that of the whole answer, not of the excerpt: 6 for "<html>" plus 1048576 makes
  // 1048582.
  EXPECT_NE(lines[0].find(L"(1048582 bytes in all)"), std::wstring::npos);
}

TEST_F(UpdateInfoTest, NormalizesVersionsOnlyWhenAsked) {
  const String xml =
      L"<patch><target>client</target><version_from>10203.4</version_from><version_to>10204.5</version_to></patch>";
  const auto kept = Parse(xml, false);
  const auto normalized = Parse(xml, true);
  ASSERT_TRUE(kept && normalized);
  EXPECT_EQ(kept->version_from, L"10203.4");
  EXPECT_EQ(normalized->version_from, L"1.2.3.4");
  EXPECT_EQ(normalized->version_to, L"1.2.4.5");
}

}  // namespace
