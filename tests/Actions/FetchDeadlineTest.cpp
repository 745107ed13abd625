// The deadline the torrent files of a part share: a fetch started under it is
// given at least the time that is left, so that one failing by time fails past
// the deadline, where nothing more is tried.
#include "Actions/Fetch/FetchDeadline.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(FetchDeadlineTest, AFetchGetsWhatIsLeftRoundedUpAndNothingOnceItIsOver) {
  const FetchDeadline::Clock::time_point start{};
  const FetchDeadline deadline(60s, start);
  const struct {
    std::chrono::milliseconds at;
    std::int32_t secondsLeft;
    bool over;
  } cases[] = {
      {0ms, 60, false},      {1ms, 60, false},     {999ms, 60, false}, {1000ms, 59, false},
      {59'001ms, 1, false},  {59'999ms, 1, false}, {60s, 0, true},     {61s, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.count());
    EXPECT_EQ(deadline.SecondsLeft(start + c.at), c.secondsLeft);
    EXPECT_EQ(deadline.IsOver(start + c.at), c.over);
    // A fetch given that many seconds from then ends at or past the deadline.
    if (!c.over) {
      EXPECT_TRUE(deadline.IsOver(start + c.at + std::chrono::seconds(c.secondsLeft)));
    }
  }
}

}  // namespace
