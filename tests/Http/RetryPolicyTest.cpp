// The retry policy of each kind of fetch: how many attempts a run of failures gets,
// which failures end it at once, and the pauses between the attempts.
#include "Http/qxRetryPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Base/qxAlert.h"
#include "Http/qxHttpException.h"

namespace {

using qx::http::failure_cause;
using qx::http::retry_policy;
using std::chrono::milliseconds;

// The attempts made when each fails so, the first included.
std::int32_t AttemptsMade(const retry_policy& policy, failure_cause cause) {
  std::int32_t attempt = 1;
  while (policy.another_after(attempt, cause) && attempt < 100) ++attempt;
  return attempt;
}

TEST(RetryPolicyTest, EachKindRetriesWhatItShouldAndStopsAtItsCount) {
  const struct {
    const char* name;
    retry_policy policy;
    std::int32_t afterTransferFailures;
    std::vector<milliseconds> pauses;  // after the first failure, the second, ...
  } cases[] = {
      {"torrent file", qx::http::kTorrentFileRetry, 5, {milliseconds(0), milliseconds(0), milliseconds(0)}},
      {"volume", qx::http::kVolumeRetry, 5,
       {milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(8000)}},
      {"probe", qx::http::kProbeRetry, 1, {milliseconds(0)}},
      {"repair download", qx::http::kRepairDownloadRetry, 1, {milliseconds(0)}},
      {"query", qx::http::kQueryRetry, 1, {milliseconds(0)}},
      {"statistics", qx::http::kStatisticsRetry, 5, {milliseconds(0), milliseconds(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttemptsMade(c.policy, failure_cause::transfer), c.afterTransferFailures);
    // This machine's failure would come again: no kind tries it again.
    EXPECT_EQ(AttemptsMade(c.policy, failure_cause::local), 1);
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
      EXPECT_EQ(c.policy.pause_after(static_cast<std::int32_t>(i + 1)), c.pauses[i]) << "after failure " << i + 1;
    }
  }
}

// The pause doubles from the first one up to the attempts there are, whatever the
// count asked for; another first pause keeps the rest of the policy.
TEST(RetryPolicyTest, ThePauseDoublesUpToTheAttemptsAndTakesAnotherStart) {
  const retry_policy fast = qx::http::kVolumeRetry.with_first_pause(milliseconds(250));
  const std::pair<std::int32_t, milliseconds> cases[] = {
      {0, milliseconds(250)},  {1, milliseconds(250)},  {2, milliseconds(500)},
      {4, milliseconds(2000)}, {5, milliseconds(4000)}, {9, milliseconds(4000)},
  };
  for (const auto& [failures, pause] : cases) EXPECT_EQ(fast.pause_after(failures), pause) << failures;
  EXPECT_EQ(fast.attempts, qx::http::kVolumeRetry.attempts);
  EXPECT_EQ(AttemptsMade(retry_policy{.attempts = 0}, failure_cause::transfer), 1);
  EXPECT_EQ(AttemptsMade(retry_policy{.attempts = 3, .retries_local = true}, failure_cause::local), 3);
}

TEST(RetryPolicyTest, ASystemFailureIsLocalAndAnyOtherTheTransfers) {
  EXPECT_EQ(qx::http::cause_of(qx::SysException(112, L"file", 1, L"write")), failure_cause::local);
  EXPECT_EQ(qx::http::cause_of(qx::http::http_exception(L"Unexpected http server response code(503).")),
            failure_cause::transfer);
  EXPECT_EQ(qx::http::cause_of(qx::UsrException(L"the update query could not be started", QX_SITE)),
            failure_cause::transfer);
}

}  // namespace
