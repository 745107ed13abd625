/*
 * Checks the texts that identify a statistics sender and date its events. The first cases call the
 * stats functions directly and depend on nothing but the clock and the given times. The registry
 * cases point QX_REGISTRY_FILE at a file in a temporary directory, let Store prepare keys there,
 * call the stats functions, and read the value back with Stored, so that an id that was written is
 * told apart from one merely returned.
 */
#include "Stats/StatisticsIdentifiers.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "Base/qxRegistry.h"
#include "Stats/StatisticsRecords.h"
#include "Support/TempDir.h"

namespace {

using boost::posix_time::time_from_string;

TEST(StatisticsIdentifiersTest, AGuidTextIs32UpperCaseHexDigits) {
  const std::string first = stats::NewGuidString();
  const std::string second = stats::NewGuidString();
  EXPECT_TRUE(std::regex_match(first, std::regex("^[0-9A-F]{32}$"))) << first;
  EXPECT_TRUE(std::regex_match(second, std::regex("^[0-9A-F]{32}$"))) << second;
  EXPECT_NE(first, second);
}

// The first id given wins: a later SetSessionId leaves it as it is, and "unknown" stands until
// then.
TEST(StatisticsIdentifiersTest, TheSessionIdIsSetOnce) {
  StatisticsRecords given;
  EXPECT_EQ(given.SessionId(), "unknown");
  given.SetSessionId("0123456789ABCDEF0123456789ABCDEF");
  given.SetSessionId("FEDCBA9876543210FEDCBA9876543210");
  EXPECT_EQ(given.SessionId(), "0123456789ABCDEF0123456789ABCDEF");

  // An empty argument asks for a generated id, in the same 32-digit form that NewGuidString has.
  StatisticsRecords made;
  made.SetSessionId("");
  EXPECT_TRUE(std::regex_match(made.SessionId(), std::regex("^[0-9A-F]{32}$")));
}

// The offset is local time minus UTC: 10:35:09 against 14:05:09 is minus three and a half hours,
// hence -0330. The -0030 row checks that the sign survives when the hours are zero, and the last
// row that an odd second is dropped, since 4:00:01 still gives +0400.
TEST(StatisticsIdentifiersTest, TheEventTimeCarriesTheOffsetFromUtc) {
  const struct {
    const char *local, *utc, *text;
  } cases[] = {
      {"2014-03-07 18:05:09", "2014-03-07 14:05:09", "2014-03-07 18:05:09 +0400"},
      {"2014-03-07 14:05:09", "2014-03-07 14:05:09", "2014-03-07 14:05:09 +0000"},
      {"2014-03-07 10:35:09", "2014-03-07 14:05:09", "2014-03-07 10:35:09 -0330"},
      {"2014-03-07 13:35:09", "2014-03-07 14:05:09", "2014-03-07 13:35:09 -0030"},
      {"2014-03-08 01:00:00", "2014-03-07 11:00:00", "2014-03-08 01:00:00 +1400"},
      {"2014-03-07 18:05:10", "2014-03-07 14:05:09", "2014-03-07 18:05:10 +0400"},  // a second apart
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stats::FormatEventTime(time_from_string(c.local), time_from_string(c.utc)), c.text) << c.local;
  }
}

TEST(StatisticsIdentifiersTest, TheCurrentDatesHaveTheirForms) {
  EXPECT_TRUE(std::regex_match(stats::FormatEventTime(),
                               std::regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4}$)")));
  const std::string utc = stats::GetEventDateUtc();
  ASSERT_TRUE(std::regex_match(utc, std::regex(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$)"))) << utc;
  // time_from_string expects a space between date and time, while this form has a T at index 10.
  std::string spaced = utc;
  spaced[10] = ' ';
  const auto difference = boost::posix_time::second_clock::universal_time() - time_from_string(spaced);
  // The clock may tick between the two readings, so they need not be equal.
  EXPECT_LE(std::abs(difference.total_seconds()), 2);
}

}  // namespace

namespace {

// A registry store of the test's own.
class InstallationRegistryTest : public ::testing::Test {
 protected:
  // The variable holds for the whole process, so TearDown must take it away again before other
  // cases run.
  void SetUp() override { ::setenv("QX_REGISTRY_FILE", (dir.Path() / "registry.reg").c_str(), 1); }
  void TearDown() override { ::unsetenv("QX_REGISTRY_FILE"); }

  // With a null name the key alone is created, which is enough where just the key's presence
  // counts.
  static void Store(const wchar_t* key, const wchar_t* name, const qx::String& text) {
    qx::utils::RegistryKey opened;
    ASSERT_EQ(qx::utils::RegistryKey::Create(key, opened), 0u);
    if (name) {
      ASSERT_EQ(opened.SetString(name, text), 0u);
    }
  }
  static qx::String Stored() {
    qx::utils::RegistryKey opened;
    qx::String text;
    qx::utils::RegistryKey::Open(L"Software\\QuorvexNet\\Launcher", opened);
    opened.QueryString(L"installation_id", text);
    return text;
  }

  qx::test::TempDir dir;
};

TEST_F(InstallationRegistryTest, ANewIdIsMadeOnceAndKept) {
  const std::string id = stats::LoadInstallationId();
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9A-F]{40}$"))) << id;
  // The digest's third word is not printed, its fourth twice.
  EXPECT_EQ(id.substr(16, 8), id.substr(24, 8));
  EXPECT_EQ(Stored().ToUtf8(), id);
  // The second call has to find the stored value; an id made anew would differ from the first.
  EXPECT_EQ(stats::LoadInstallationId(), id);
}

// Length alone decides: 39 and 41 characters are replaced, while forty that are not hexadecimal
// stay.
TEST_F(InstallationRegistryTest, OnlyAStoredIdOfFortyCharactersIsKept) {
  const struct {
    std::wstring stored;
    bool kept;
  } cases[] = {
      {std::wstring(39, L'A'), false},
      {std::wstring(41, L'A'), false},
      {L"", false},
      {L"not hexadecimal, but forty characters...", true},
      {std::wstring(40, L'7'), true},
  };
  for (const auto& c : cases) {
    // Guards the table itself, so that a miscounted literal fails here and not as a puzzling
    // result below.
    ASSERT_EQ(c.stored.size() == 40, c.kept);
    Store(L"Software\\QuorvexNet\\Launcher", L"installation_id", c.stored);
    const std::string id = stats::LoadInstallationId();
    if (c.kept) {
      EXPECT_EQ(qx::String(id.c_str()), c.stored);
    } else {
      EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9A-F]{40}$"))) << id;
      // The replacement must also be written back, or the next start would get another id.
      EXPECT_EQ(Stored().ToUtf8(), id);
    }
  }
}

TEST_F(InstallationRegistryTest, WithoutARegistryTheIdIsUnknown) {
  // A store below a plain file can be neither read nor made, whoever asks.
  dir.WriteFile("plain", "");
  ::setenv("QX_REGISTRY_FILE", (dir.Path() / "plain" / "registry.reg").c_str(), 1);
  EXPECT_EQ(stats::LoadInstallationId(), "unknown");
  EXPECT_FALSE(stats::IsOtherGameInstalled());
}

// A product counts by a Launcher key below its own name, so Other\Settings is not enough. The own
// name is compared with its case, which makes Altv another product than altv.
TEST_F(InstallationRegistryTest, AnotherProductIsOneWithALauncherKeyOfItsOwn) {
  const struct {
    const char* name;
    std::vector<const wchar_t*> keys;
    bool other;
  } cases[] = {
      {"nothing", {}, false},
      {"only our own product", {L"Software\\QuorvexNet\\altv\\Launcher"}, false},
      {"our installation id", {L"Software\\QuorvexNet\\Launcher"}, false},
      {"a product without a launcher", {L"Software\\QuorvexNet\\Other\\Settings"}, false},
      {"another product", {L"Software\\QuorvexNet\\altv\\Launcher", L"Software\\QuorvexNet\\Other\\Launcher"}, true},
      {"the product's name in capitals", {L"Software\\QuorvexNet\\Altv\\Launcher"}, true},
  };
  for (const auto& c : cases) {
    // Each row starts from an empty store; otherwise the keys of the rows before would still
    // count. Removing a file that does not exist yet is no error.
    std::filesystem::remove(dir.Path() / "registry.reg");
    for (const wchar_t* key : c.keys) Store(key, nullptr, L"");
    EXPECT_EQ(stats::IsOtherGameInstalled(), c.other) << c.name;
  }
}

}  // namespace
