// The launcher's exit waits for the statistics at most about 4 s, whatever the server
// does. Real processes on the real clock: this is the time the user waits.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

using qx::test::ChildProcess;
using qx::test::UpdateServiceProcess;
using Clock = std::chrono::steady_clock;

// Runs the helper's "stats-exit" against the URL once for each way of ending, all at
// once; the time each one took from its last message to the end of its statistics,
// as the helper measured it (the process's own teardown after that is not what the
// player waits for).
std::vector<Clock::duration> TimeTheExits(const std::string& url, const std::vector<std::string>& ways) {
  std::vector<ChildProcess> children;
  for (const std::string& how : ways) {
    children.push_back(ChildProcess::Helper({"stats-exit", url, how}));
    EXPECT_EQ(children.back().ReadLine(), std::optional<std::string>("sent")) << how;
  }
  std::vector<Clock::duration> took;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::optional<std::string> ended = children[i].ReadLine(std::chrono::seconds(30));
    EXPECT_TRUE(ended && ended->rfind("ended ", 0) == 0) << ways[i];
    took.push_back(ended && ended->size() > 6 ? std::chrono::milliseconds(std::stoll(ended->substr(6)))
                                              : Clock::duration::max());
    const std::optional<int> status = children[i].Wait(std::chrono::seconds(30));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ways[i];
  }
  return took;
}

Clock::duration TimeTheExit(const std::string& url, const std::string& how) { return TimeTheExits(url, {how})[0]; }

// What the process may take beyond the transfers' own limit to cut them and end its
// statistics: stretched in the sanitizer builds, where that work runs several times
// slower, but kept below the 3 s a transfer is given, so that a prompt exit is still
// told apart from one that waited for the cut.
std::chrono::milliseconds Slack(std::chrono::milliseconds limit) {
  return std::min(qx::test::Deadline(limit), std::chrono::milliseconds(2500));
}

class StatisticsExitTest : public ::testing::Test {
 protected:
  qx::test::TempDir dir;
};

TEST_F(StatisticsExitTest, ASilentServerHoldsTheExitAtMostAbout4Seconds) {
  UpdateServiceProcess service(dir.Path(), {"--stats-faults", "--stall"});
  const std::vector<std::string> ways = {"shutdown", "static"};
  const auto took = TimeTheExits(service.Url("/stats/"), ways);
  for (std::size_t i = 0; i < ways.size(); ++i) {
    EXPECT_LT(took[i], std::chrono::seconds(3) + Slack(std::chrono::milliseconds(1500))) << ways[i];
    // The transfers were given their 3 s before they were cut.
    EXPECT_GE(took[i], std::chrono::milliseconds(2900)) << ways[i];
  }
}

TEST_F(StatisticsExitTest, ARefusingServerDoesNotHoldTheExit) {
  std::string url;
  {
    UpdateServiceProcess gone(dir.Path());
    url = gone.Url("/stats/");
  }
  EXPECT_LT(TimeTheExit(url, "shutdown"), Slack(std::chrono::milliseconds(1000)));
}

TEST_F(StatisticsExitTest, APromptServerGetsEverythingBeforeTheEnd) {
  UpdateServiceProcess service(dir.Path());
  EXPECT_LT(TimeTheExit(service.Url("/stats/"), "static"), Slack(std::chrono::milliseconds(1000)));
  const auto records = service.ReadStatistics();
  ASSERT_EQ(records.size(), 11u);  // five events on each endpoint and the report
  std::size_t posts = 0;
  for (const auto& record : records) posts += record.method == "POST" ? 1 : 0;
  EXPECT_EQ(posts, 1u);
}

}  // namespace
