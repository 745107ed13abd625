#pragma once
// One file over HTTP, the HTTP source of a fetch: the transfer runs in the file
// helper on a thread of its own and resumes what the file holds, starting over when
// the server ignores the range and refusing a reply that cannot make the file
// whole. The job has its attempts and the pauses between them, and may have a limit
// on how long a transfer goes without receiving anything. A job may fetch the file's
// torrent file instead (ForTorrentFile), or only look whether the file is there
// (ForProbe: HEAD). Its owner steps it from its own thread,
// when a transfer's wake-up comes or NextDue has passed; a step never waits, except
// that ending a transfer joins its thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Fetch/ActionHttpRequests.h"
#include "Actions/Fetch/FetchAttempts.h"
#include "Actions/Fetch/FetchJob.h"
#include "Base/qxAlert.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxResponseInfo.h"
#include "Http/qxRetryPolicy.h"

namespace qx::http {
class http_request_data_helper;
class http_request_file_helper;
}

class HttpFetchJob {
 public:
  struct Outcome {
    enum class Kind {
      Started,   // an attempt begins
      Complete,  // the file is whole
      Retrying,  // the attempt failed; another follows after the pause
      Failed,    // the attempt failed, and it was the last
    };
    Kind kind = Kind::Started;
    std::int32_t attempt = 0;           // the attempt's number, from 1
    std::shared_ptr<qx::Alert> error;   // Retrying, Failed
    std::int32_t status = 0;            // the server's status of a failed attempt; 0 when none came
    bool local = false;                 // the file failed, not the network (failure_cause::local)
    // The attempt ended by time: too slow, silent for too long, or past its deadline.
    bool slow = false;
    // The size a reply would have given the file, when it was refused for not making
    // the file exactly whole; none for any other failure.
    std::optional<std::int64_t> refusedSize;
    qx::http::ResponseInfo transfer;    // Complete
    // Failed: a torrent file came but could not be kept (error: why; none for an empty body).
    bool unkept = false;
    // A torrent file's or a look's reply as it came, for the caller's log: the length
    // the server announced, the transfer layer's result and its text, and the body
    // of a reply that failed.
    double contentLength = 0;
    std::int32_t transferCode = 0;
    std::string transferText;
    std::string errorBody;
  };

  // speedLimit in bytes per second (0 for none); the transfers keep the low-speed
  // time of limits; idleSeconds ends a transfer that receives nothing for so long
  // (0 for no limit).
  HttpFetchJob(const FetchJob& job, std::uint32_t speedLimit, FetchAttempts attempts,
               const qx::http::transfer_limits& limits, std::uint32_t idleSeconds = 0);
  // The job's torrent file from its torrent address, written whole into its torrent
  // file. An attempt has no deadline: it ends when slower than a torrent file's
  // low-speed floor for the low-speed time of limits; the body is capped as limits
  // say of a torrent file.
  // withDeadline holds each attempt as a request of the integrity check is held
  // instead: to a torrent file's deadline, and ended once it has received nothing
  // for kRequestIdleSeconds.
  static std::unique_ptr<HttpFetchJob> ForTorrentFile(const FetchJob& job, FetchAttempts attempts,
                                                      const qx::http::transfer_limits& limits,
                                                      bool withDeadline = false);
  // One look at the job's address (HEAD), held so too: complete when the server has the file.
  static std::unique_ptr<HttpFetchJob> ForProbe(const FetchJob& job, const qx::http::transfer_limits& limits);
  // A request of the check that receives nothing for this long ends out of time.
  static constexpr auto kRequestIdleSeconds = static_cast<std::uint32_t>(ActionHttpRequests::kIdleTimeoutSeconds);
  // Ends a running transfer; a file left empty by the job is removed, a partial one
  // stays to be resumed.
  ~HttpFetchJob();
  HttpFetchJob(const HttpFetchJob&) = delete;
  HttpFetchJob& operator=(const HttpFetchJob&) = delete;

  // Before the first Step: called on a transfer's thread when the transfer ends.
  void WakeWith(std::function<void()> wake) { pvt_wake = std::move(wake); }
  // Starts an attempt when none runs and no pause does, then looks at the running
  // one: what happened, in order.
  std::vector<Outcome> Step();
  // When Step next has something to do that no transfer's end tells: now (the
  // clock's epoch) for an attempt to start, the end of the pause, a second on for
  // the idle watch; none while a transfer runs unwatched, or once the job is over.
  std::optional<FetchAttempts::Clock::time_point> NextDue() const;
  // Asks a running transfer to end, without waiting for it.
  void Stop();

  // The size of the file the running transfer writes; 0 when none runs.
  std::int64_t GetFileSize();
  // The bytes of the file on disk as last seen: what it held before, what the
  // transfer has written, the whole size once complete.
  std::uint64_t GetPresentBytes() const { return pvt_present; }
  // Complete, or failed with no attempt left.
  bool IsOver() const { return pvt_over; }
  // Between two attempts, in the pause after a failure.
  bool IsPausing() const { return !pvt_IsRunning() && !pvt_over && pvt_attempts.IsPausing(); }
  const FetchJob& GetJob() const { return pvt_job; }

 private:
  bool pvt_IsRunning() const { return pvt_transfer || pvt_body; }
  Outcome pvt_start();
  Outcome pvt_startBody();
  // The in-memory transfer: its end, or the idle watch.
  std::optional<Outcome> pvt_watchBody();
  Outcome pvt_endBody();
  std::optional<Outcome> pvt_watch();
  Outcome pvt_end();
  Outcome pvt_fail(std::shared_ptr<qx::Alert> error, std::int32_t status, qx::http::failure_cause cause, bool slow,
                   std::optional<std::int64_t> refusedSize = std::nullopt);
  void pvt_removeIfEmpty();
  // The idle watch, given what the transfer holds now: whether it has not grown for the idle limit.
  bool pvt_idleTooLong(std::int64_t size);

  const FetchJob pvt_job;
  const std::uint32_t pvt_speedLimit;
  FetchAttempts pvt_attempts;
  const qx::http::transfer_limits pvt_limits;
  const std::uint32_t pvt_idleSeconds;
  std::unique_ptr<qx::http::http_request_file_helper> pvt_transfer;
  // The torrent file's transfer, for a job that fetches the torrent file, or the look's.
  std::unique_ptr<qx::http::http_request_data_helper> pvt_body;
  bool pvt_torrentFile = false;
  bool pvt_probe = false;
  bool pvt_deadline = false;
  std::function<void()> pvt_wake;
  std::int32_t pvt_attempt = 0;
  bool pvt_over = false;
  bool pvt_started = false;
  std::uint64_t pvt_present = 0;
  // The idle watch: the file's size (or the bytes received) when it last grew, and when (whole seconds).
  std::int64_t pvt_watchedSize = -1;
  std::uint32_t pvt_lastActivity = 0;
};
