#pragma once
// How each kind of fetch tries again after a failed attempt: how many attempts it
// has, the pause after a failure, and which failures are worth another attempt.
// The named policies below are the one place of those rules; the fetches of each
// kind take theirs (FetchAttempts counts the attempts of one file by it).
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qx {
class Alert;
}

namespace qx::http {

// Why an attempt failed, as far as trying again goes.
enum class failure_cause {
  // The network or the server: a connection refused or broken, an error status, a
  // reply refused for its length, a deadline or a silence run out, an unusable answer.
  transfer,
  // This machine: the fetch's own file could not be opened, written or kept (a full
  // disk, a name too long), or its transfer could not start. Another attempt would
  // fail alike.
  local,
};

// The cause of a fetch's failure by its error: a system failure of this machine is
// local, any other the transfer's.
failure_cause cause_of(const Alert& error);

struct retry_policy {
  // Attempts in all, the first included (at least one is made).
  std::int32_t attempts = 1;
  // The pause after the first failure; each failure after it doubles the pause,
  // up to the attempts there are, so that a short blip of the network is waited out.
  std::chrono::milliseconds first_pause{0};
  // Whether a local failure is tried again; a transfer's always is while attempts are left.
  bool retries_local = false;

  constexpr bool retries(failure_cause cause) const { return cause == failure_cause::transfer || retries_local; }
  // Whether another attempt follows the attempt numbered attempt (from 1) that failed so.
  constexpr bool another_after(std::int32_t attempt, failure_cause cause) const {
    return retries(cause) && attempt < attempts;
  }
  // The pause after so many failed attempts in a row.
  constexpr std::chrono::milliseconds pause_after(std::int32_t failures) const {
    const std::int32_t doublings = std::clamp(failures, 1, std::max(attempts, 1)) - 1;
    return first_pause * (1 << doublings);
  }
  // The same policy with another first pause (tests of failing sources cannot wait seconds).
  constexpr retry_policy with_first_pause(std::chrono::milliseconds pause) const {
    retry_policy policy = *this;
    policy.first_pause = pause;
    return policy;
  }
};

// The torrent file of a package volume: five attempts, one after the other.
inline constexpr retry_policy kTorrentFileRetry{.attempts = 5};
// A package volume over HTTP: five attempts, resumed after a pause of 1 s, then 2,
// 4 and 8 s.
inline constexpr retry_policy kVolumeRetry{.attempts = 5, .first_pause = std::chrono::milliseconds(1000)};
// The look (HEAD) whether the service has a file: one attempt.
inline constexpr retry_policy kProbeRetry{.attempts = 1};
// What the integrity check's repair downloads, its torrent files and its files over
// HTTP: one attempt each; the repair's own run comes again.
inline constexpr retry_policy kRepairDownloadRetry{.attempts = 1};
// The update service's query: each configured address is asked once, the next at
// once after a failure.
inline constexpr retry_policy kQueryRetry{.attempts = 1};
// A statistics message: five attempts, one after the other (its messenger gives its
// endpoint up after that).
inline constexpr retry_policy kStatisticsRetry{.attempts = 5};

}  // namespace qx::http
