#include "Stats/StatisticsIdentifiers.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <regex>

namespace {

using boost::posix_time::time_from_string;

TEST(StatisticsIdentifiersTest, AGuidTextIs32UpperCaseHexDigits) {
  const std::string first = stats::NewGuidString();
  const std::string second = stats::NewGuidString();
  EXPECT_TRUE(std::regex_match(first, std::regex("^[0-9A-F]{32}$"))) << first;
  EXPECT_TRUE(std::regex_match(second, std::regex("^[0-9A-F]{32}$"))) << second;
  EXPECT_NE(first, second);
}

TEST(StatisticsIdentifiersTest, TheSessionIdIsSetOnce) {
  stats::ResetSessionIdForTesting();
  EXPECT_EQ(stats::GetSessionId(), "unknown");
  stats::SetSessionId("0123456789ABCDEF0123456789ABCDEF");
  stats::SetSessionId("FEDCBA9876543210FEDCBA9876543210");
  EXPECT_EQ(stats::GetSessionId(), "0123456789ABCDEF0123456789ABCDEF");

  stats::ResetSessionIdForTesting();
  stats::SetSessionId("");
  EXPECT_TRUE(std::regex_match(stats::GetSessionId(), std::regex("^[0-9A-F]{32}$")));
  stats::ResetSessionIdForTesting();
}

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
  std::string spaced = utc;
  spaced[10] = ' ';
  const auto difference = boost::posix_time::second_clock::universal_time() - time_from_string(spaced);
  EXPECT_LE(std::abs(difference.total_seconds()), 2);
}

}  // namespace
