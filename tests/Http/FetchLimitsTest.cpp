// The cap and deadline of each in-memory fetch, and what a caller's limits change.
#include "Http/qxFetchLimits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qx::http::fetch_kind;
using qx::http::fetch_limits;
using qx::http::limits_of;
using qx::http::transfer_limits;

constexpr std::int64_t kMiB = 1024 * 1024;

// With default limits a kind keeps its own deadline; a deadline of 2 replaces it, even the 300
// seconds of the check list. The cap is the same in both results.
TEST(FetchLimitsTest, TheCallersDeadlineReplacesEveryKindsOwnAndLeavesTheCaps) {
  const struct {
    const char* name;
    fetch_kind kind;
    // The torrent file's cap is a decimal 10,000,000 bytes, about 9.5 MiB, unlike the other caps,
    // which are whole MiB or 0.
    fetch_limits own;
  } cases[] = {
      {"answer", fetch_kind::answer, {8 * kMiB, 20}},
      {"torrent file", fetch_kind::torrent_file, {10'000'000, 60}},
      {"check list", fetch_kind::check_list, {32 * kMiB, 300}},
      {"news", fetch_kind::news, {4 * kMiB, 60}},
      {"probe", fetch_kind::probe, {0, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fetch_limits launcher = limits_of(c.kind, transfer_limits{});
    EXPECT_EQ(launcher.max_body, c.own.max_body);
    EXPECT_EQ(launcher.deadline, c.own.deadline);
    const fetch_limits shortened = limits_of(c.kind, {.deadline = 2});
    EXPECT_EQ(shortened.max_body, c.own.max_body);
    EXPECT_EQ(shortened.deadline, 2);
  }
}

// A deadline of 0 stands for "not set", which is what lets limits_of fall back to the kind's own.
TEST(FetchLimitsTest, TheLaunchersLimitsAreTheDefaults) {
  const transfer_limits limits;
  EXPECT_EQ(limits.deadline, 0);
  EXPECT_EQ(limits.low_speed_time, 60);
}

}  // namespace
