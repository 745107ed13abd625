/*
 * Pins down the query strings that StatisticsMessage and its stats helpers produce. Create builds
 * a message from a kind, an event name and the ids held in the fixture's records; chained Add
 * calls or the Append helpers then extend it. The two kinds that build real queries differ in
 * their leading keys and in what they do with an empty value. Tests that extend a message first
 * note its starting query, so that they can check what was added.
 */
#include "Stats/StatisticsMessage.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>

#include "Stats/StatisticsRecords.h"
#include "Support/RecordedStatisticsSettings.h"

namespace {

class StatisticsMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { records.LockReport()->id = "0123456789ABCDEF0123456789ABCDEF01234567"; }

  // Whose ids the messages carry.
  StatisticsRecords records;
};

// Letters, digits and the marks in the third row pass through; the other bytes tested become a
// percent sign and two lower-case hex digits. Escaping goes byte by byte, so the two UTF-8 bytes
// C3 BC give %c3%bc.
TEST_F(StatisticsMessageTest, EscapingKeepsOnlyTheSafeCharacters) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"-_!.~*()", "-_!.~*()"},
      {" ", "%20"},
      {":+", "%3a%2b"},
      {"&=?#%/'", "%26%3d%3f%23%25%2f%27"},
      {"\xC3\xBC", "%c3%bc"},
      {std::string("a\0b", 3), "a%00b"},
      {"2014-03-07 18:05:09 +0400", "2014-03-07%2018%3a05%3a09%20%2b0400"},
  };
  // The row with a NUL byte states its length of 3, since a plain literal would stop at the NUL
  // and test only the letter a.
  for (const auto& c : cases) EXPECT_EQ(stats::EscapeQueryValue(c.text), c.escaped) << c.text;
}

TEST_F(StatisticsMessageTest, TheLeadingKeysOfEachKind) {
  records.SetSessionId("FEDCBA9876543210FEDCBA9876543210");
  const StatisticsMessage events =
      StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, "launcher_started", records);
  EXPECT_EQ(events.GetKind(), StatisticsMessage::KIND_EVENTS);
  EXPECT_EQ(events.GetQuery(),
            "nginx_stats?installation_id=0123456789ABCDEF0123456789ABCDEF01234567&event=launcher_started");

  const StatisticsMessage launcher =
      StatisticsMessage::Create(StatisticsMessage::KIND_LAUNCHER, "game_launched", records);
  EXPECT_EQ(launcher.GetKind(), StatisticsMessage::KIND_LAUNCHER);
  // A pattern is needed because event_date differs from run to run. The sign of the zone offset is
  // %2b or a bare minus, as escaping changes plus but leaves minus alone.
  EXPECT_TRUE(std::regex_match(
      launcher.GetQuery(),
      std::regex(R"(^launcher/game_launched\?installation_id=0123456789ABCDEF0123456789ABCDEF01234567)"
                 R"(&event_date=\d{4}-\d{2}-\d{2}%20\d{2}%3a\d{2}%3a\d{2}%20(%2b|-)\d{4})"
                 R"(&application_id=altv&session_id=FEDCBA9876543210FEDCBA9876543210$)")))
      << launcher.GetQuery();

  // Kinds other than 0 and 1 yield the empty message with an empty query, whatever the event name
  // is.
  for (const std::int32_t kind : {2, 3, -1}) {
    const StatisticsMessage empty = StatisticsMessage::Create(kind, "x", records);
    EXPECT_EQ(empty.GetKind(), StatisticsMessage::KIND_EMPTY);
    EXPECT_EQ(empty.GetQuery(), "");
  }
}

TEST_F(StatisticsMessageTest, IdsAreSentAsTheyAreUnlessTheyHoldOddCharacters) {
  records.LockReport()->id = "unknown";
  EXPECT_EQ(StatisticsMessage::Create(0, "e", records).GetQuery(), "nginx_stats?installation_id=unknown&event=e");
  records.LockReport()->id = "an id&with=odd chars";
  EXPECT_EQ(StatisticsMessage::Create(0, "e", records).GetQuery(),
            "nginx_stats?installation_id=an%20id%26with%3dodd%20chars&event=e");
  records.SetSessionId("a session");
  EXPECT_NE(StatisticsMessage::Create(1, "e", records).GetQuery().find("&session_id=a%20session"), std::string::npos);
}

TEST_F(StatisticsMessageTest, ValueAppenders) {
  using Append = void (*)(StatisticsMessage&);
  // Each row runs one appender on both kinds. An empty text is left out of an events message but
  // sent as unknown in a launcher message; the number and bool appenders give both kinds the same
  // text. A double is printed with six significant digits, so 1234567.0 becomes 1.23457e+06, whose
  // plus is then escaped to %2b.
  const struct {
    const char* name;
    Append append;
    std::string kind0, kind1;
  } cases[] = {
      {"empty text", [](StatisticsMessage& m) { stats::AppendParam(m, "&k=", "", m.GetKind()); }, "", "&k=unknown"},
      {"text", [](StatisticsMessage& m) { stats::AppendParam(m, "&k=", "a b&c", m.GetKind()); }, "&k=a%20b%26c",
       "&k=a%20b%26c"},
      {"true", [](StatisticsMessage& m) { stats::AppendBoolParam(m, "&k=", true); }, "&k=1", "&k=1"},
      {"false", [](StatisticsMessage& m) { stats::AppendBoolParam(m, "&k=", false); }, "&k=0", "&k=0"},
      {"negative", [](StatisticsMessage& m) { stats::AppendInt64Param(m, "&k=", -5); }, "&k=-5", "&k=-5"},
      {"int64 min", [](StatisticsMessage& m) { stats::AppendInt64Param(m, "&k=", INT64_MIN); },
       "&k=-9223372036854775808", "&k=-9223372036854775808"},
      {"int", [](StatisticsMessage& m) { stats::AppendIntParam(m, "&k=", 1234567); }, "&k=1234567", "&k=1234567"},
      {"double 1024", [](StatisticsMessage& m) { stats::AppendDoubleParam(m, "&k=", 1024.0); }, "&k=1024",
       "&k=1024"},
      {"double half", [](StatisticsMessage& m) { stats::AppendDoubleParam(m, "&k=", 0.5); }, "&k=0.5", "&k=0.5"},
      {"double million", [](StatisticsMessage& m) { stats::AppendDoubleParam(m, "&k=", 1234567.0); },
       "&k=1.23457e%2b06", "&k=1.23457e%2b06"},
  };
  for (const auto& c : cases) {
    StatisticsMessage events = StatisticsMessage::Create(0, "e", records);
    StatisticsMessage launcher = StatisticsMessage::Create(1, "e", records);
    // The heads are read before appending and compared with the same message afterwards, since a
    // second launcher message could carry a later time.
    const std::string head0 = events.GetQuery();
    const std::string head1 = launcher.GetQuery();
    c.append(events);
    c.append(launcher);
    EXPECT_EQ(events.GetQuery(), head0 + c.kind0) << c.name;
    EXPECT_EQ(launcher.GetQuery(), head1 + c.kind1) << c.name;
  }
}

TEST_F(StatisticsMessageTest, VersionKeysAreNeverSkippedButNeedAPart) {
  StatisticsMessage message = StatisticsMessage::Create(0, "e", records);
  const std::string head = message.GetQuery();
  // An empty part name drops the key altogether, whereas an empty version is sent as unknown even
  // in this events message, where other empty values are left out. The part name is escaped too:
  // odd part becomes odd%20part_version.
  message.AddVersion(L"", "1.0", "")
      .AddVersion(L"client", "", "")
      .AddVersionFrom(L"client", "1.0")
      .AddVersionTo(L"client", "")
      .AddVersion(L"odd part", "2.0 beta", "");
  EXPECT_EQ(message.GetQuery(), head + "&client_version=unknown&client_version_from=1.0&client_version_to=unknown"
                                       "&odd%20part_version=2.0%20beta");
}

TEST_F(StatisticsMessageTest, BuildersOfGivenValues) {
  StatisticsMessage message = StatisticsMessage::Create(0, "e", records);
  const std::string head = message.GetQuery();
  // The second AddTransactionId gets an empty id and adds nothing to this events message. Process
  // type 2 is sent by its name, unpack.
  message.AddTransactionId("0123").AddParameterName("-fullscreen 1").AddProcessName(2).AddTransactionId("");
  EXPECT_EQ(message.GetQuery(), head + "&transaction_id=0123&parameter_name=-fullscreen%201&process_name=unpack");

  const struct {
    std::int32_t type;
    const char* name;
  } names[] = {{1, "download"}, {2, "unpack"}, {3, "install"}, {0, "other"}, {4, "other"}, {-1, "other"}};
  for (const auto& n : names) EXPECT_EQ(stats::ProcessTypeName(n.type), n.name) << n.type;
}

// The builders that tell of the settings read those the message was made with; a
// message made without any tells of nothing recorded.
TEST_F(StatisticsMessageTest, TheSettingsBuildersReadTheMessagesOwnSettings) {
  qx::test::RecordedStatisticsSettings settings;
  settings.chainName = L"hd1";
  settings.currentPart = L"client";
  settings.versions[L"client"] = L"5.0";
  // With settings, both kinds send the same keys. Without them, events drop chain_id and part_id
  // while launcher sends unknown for each; the version key stays in both.
  const struct {
    std::int32_t kind;
    const StatisticsSettings* settings;
    std::string appended;
  } cases[] = {
      {0, &settings, "&chain_id=hd1&part_id=client&client_version=5.0"},
      {1, &settings, "&chain_id=hd1&part_id=client&client_version=5.0"},
      {0, nullptr, "&client_version=unknown"},
      {1, nullptr, "&chain_id=unknown&part_id=unknown&client_version=unknown"},
  };
  for (const auto& c : cases) {
    StatisticsMessage message = c.settings != nullptr
                                    ? StatisticsMessage::Create(c.kind, "e", records, *c.settings)
                                    : StatisticsMessage::Create(c.kind, "e", records);
    // Only the length of the head is kept, so the check cuts off the ids and the time and sees
    // just the appended keys.
    const std::size_t head = message.GetQuery().size();
    message.AddChainId().AddPartId().AddInstalledVersion(L"client");
    EXPECT_EQ(message.GetQuery().substr(head), c.appended) << c.kind << (c.settings != nullptr);
  }
}

TEST_F(StatisticsMessageTest, CopyFromTakesQueryAndKind) {
  StatisticsMessage copy;
  EXPECT_EQ(copy.GetKind(), StatisticsMessage::KIND_EMPTY);
  copy.CopyFrom(StatisticsMessage::Create(1, "e", records));
  EXPECT_EQ(copy.GetKind(), StatisticsMessage::KIND_LAUNCHER);
  // A backward search from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(copy.GetQuery().rfind("launcher/e?", 0), 0u);
}

}  // namespace
