/*
 * Steps one HTTP request through its attempts: Step starts an attempt when none runs and no pause
 * holds, then polls the helper that carries it. A file download goes through pvt_start, pvt_watch
 * and pvt_end; a torrent file or a probe is received in memory through pvt_startBody,
 * pvt_watchBody and pvt_endBody. Failed transfers of both paths meet in pvt_fail, which asks
 * pvt_attempts whether another follows. A non-null pvt_transfer or pvt_body is what counts as
 * running, so the ending paths take what they need from the helper before resetting it. Once
 * pvt_over is set, Step starts nothing more.
 */
#include "Actions/Fetch/HttpFetchJob.h"

#include <algorithm>

#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestFileHelper.h"
#include "Http/qxHttpRequestInfo.h"
#include "Platform/FileSystem.h"
#include "Platform/Time.h"

using qx::String;

namespace {

// What a file already holds that a transfer can build on: nothing when it is
// longer than the whole.
std::uint64_t UsableBytes(const FetchJob& job) {
  const qx::platform::EntryInfo entry = qx::platform::LookupEntry(job.file);
  // With a job size of 100, a file of 40 bytes counts as 40, one of 100 as 100, one of 120 as 0.
  if (entry.kind != qx::platform::EntryKind::File || entry.size > job.size) return 0;
  return entry.size;
}

}  // namespace

// pvt_present is read from disk here, so progress includes resumable bytes before the first Step.
HttpFetchJob::HttpFetchJob(const FetchJob& job, std::uint32_t speedLimit, FetchAttempts attempts,
                           const qx::http::transfer_limits& limits, std::uint32_t idleSeconds)
    : pvt_job(job), pvt_speedLimit(speedLimit), pvt_attempts(attempts), pvt_limits(limits),
      pvt_idleSeconds(idleSeconds), pvt_present(UsableBytes(job)) {}

std::unique_ptr<HttpFetchJob> HttpFetchJob::ForTorrentFile(const FetchJob& job, FetchAttempts attempts,
                                                          const qx::http::transfer_limits& limits,
                                                          bool withDeadline) {
  // Without a deadline the idle limit is 0, which turns the idle watch off. The flags below must
  // be set before the first Step, which chooses the in-memory path by them.
  auto fetch = std::make_unique<HttpFetchJob>(job, 0, attempts, limits, withDeadline ? kRequestIdleSeconds : 0);
  fetch->pvt_torrentFile = true;
  fetch->pvt_deadline = withDeadline;
  return fetch;
}

std::unique_ptr<HttpFetchJob> HttpFetchJob::ForProbe(const FetchJob& job, const qx::http::transfer_limits& limits) {
  auto fetch =
      std::make_unique<HttpFetchJob>(job, 0, FetchAttempts(qx::http::kProbeRetry), limits, kRequestIdleSeconds);
  fetch->pvt_probe = true;
  return fetch;
}

HttpFetchJob::~HttpFetchJob() {
  // The helper's end stops the transfer and joins its thread.
  pvt_transfer.reset();
  // Both helpers must be gone before the file is looked at, or a running transfer could still
  // write to it.
  pvt_body.reset();
  pvt_removeIfEmpty();
}

// The helpers stay in place, so the job still counts as running until a later Step finds the
// helper idle and takes its end.
void HttpFetchJob::Stop() {
  if (pvt_transfer) pvt_transfer->stop(false);
  if (pvt_body) pvt_body->stop(false);
}

void HttpFetchJob::pvt_removeIfEmpty() {
  // Only pvt_start sets pvt_started, so a torrent file job or a probe leaves the job's file alone.
  // For a job of size 0 an empty file is the whole file and is kept.
  if (!pvt_started || pvt_job.size == 0) return;
  const qx::platform::EntryInfo entry = qx::platform::LookupEntry(pvt_job.file);
  if (entry.kind != qx::platform::EntryKind::File || entry.size != 0) return;
  // This runs in the destructor, where an exception that got out would end the program.
  try {
    qx::utils::KillFileSafe(pvt_job.file.c_str());
  } catch (const qx::Exception& error) {
    Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
  }
}

std::vector<HttpFetchJob::Outcome> HttpFetchJob::Step() {
  std::vector<Outcome> outcomes;
  // An attempt that is already idle when looked at gives two outcomes in one step, Started and
  // then its end. After a failure the next attempt waits for a later Step, even if there is no
  // pause.
  if (!pvt_IsRunning() && !pvt_over && !pvt_attempts.IsPausing())
    outcomes.push_back(pvt_torrentFile || pvt_probe ? pvt_startBody() : pvt_start());
  if (pvt_body) {
    if (std::optional<Outcome> end = pvt_watchBody()) outcomes.push_back(std::move(*end));
  }
  if (pvt_transfer) {
    if (std::optional<Outcome> end = pvt_watch()) outcomes.push_back(std::move(*end));
  }
  return outcomes;
}

std::optional<FetchAttempts::Clock::time_point> HttpFetchJob::NextDue() const {
  if (pvt_over) return std::nullopt;
  // The epoch lies in the past, so an owner comparing it with the clock steps at once.
  if (!pvt_IsRunning()) return pvt_attempts.IsPausing() ? pvt_attempts.ResumeAt() : FetchAttempts::Clock::time_point{};
  if (pvt_idleSeconds != 0) return FetchAttempts::Clock::now() + std::chrono::seconds(1);
  return std::nullopt;
}

HttpFetchJob::Outcome HttpFetchJob::pvt_startBody() {
  pvt_attempt = pvt_attempts.Begin();
  // A new helper for each attempt, so no error or received bytes carry over from the one before.
  pvt_body = std::make_unique<qx::http::http_request_data_helper>(pvt_limits);
  pvt_body->setWake(pvt_wake);
  if (pvt_probe) {
    const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::probe, pvt_limits);
    pvt_body->Start(pvt_job.url.ToUtf8(), qx::http::get, limits.deadline, 0, 0, true);
  } else {
    // Held to its deadline and to the idle watch, a torrent file needs no floor of its own.
    const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::torrent_file, pvt_limits);
    // The deadline and the low-speed floor replace each other: with pvt_deadline the floor is
    // passed as 0, without it the deadline is.
    pvt_body->Start(pvt_job.torrentUrl.ToUtf8(), qx::http::get, pvt_deadline ? limits.deadline : 0, limits.max_body,
                    pvt_deadline ? 0 : limits.low_speed_bytes);
  }
  // No real size equals -1, so the first look counts as activity and the idle time runs from
  // there.
  pvt_watchedSize = -1;
  pvt_lastActivity = qx::platform::GetTickSeconds();
  Outcome outcome;
  outcome.kind = Outcome::Kind::Started;
  outcome.attempt = pvt_attempt;
  return outcome;
}

bool HttpFetchJob::pvt_idleTooLong(std::int64_t size) {
  const std::uint32_t now = qx::platform::GetTickSeconds();
  // A change in either direction counts, since a download that starts over can shrink the file.
  // With a limit of 30, a size last changed at second 100 passes at 129 (29) and is too long at
  // 130 (30).
  if (size != pvt_watchedSize) {
    pvt_watchedSize = size;
    pvt_lastActivity = now;
    return false;
  }
  // Unsigned subtraction stays right when the tick counter wraps: 5 - 4294967290 gives 11.
  return now - pvt_lastActivity >= pvt_idleSeconds;
}

std::optional<HttpFetchJob::Outcome> HttpFetchJob::pvt_watchBody() {
  // Looked at before the idle watch, so a transfer that has ended is judged by its own result and
  // not reported as a timeout.
  if (pvt_body->isIdle()) return pvt_endBody();
  if (pvt_idleSeconds == 0) return std::nullopt;
  // A read without a buffer returns the number of bytes held. A HEAD reply has no body, so for a
  // probe this does not grow and the limit runs from the first look.
  if (!pvt_idleTooLong(static_cast<std::int64_t>(pvt_body->read(nullptr, 0, 0)))) return std::nullopt;
  pvt_body.reset();
  const String& url = pvt_probe ? pvt_job.url : pvt_job.torrentUrl;
  return pvt_fail(std::make_shared<qx::http_request_timeout>(0, url.c_str(),
                                                             pvt_probe ? qx::http::INET_VERB_HEAD : qx::http::INET_VERB_GET),
                  0, qx::http::failure_cause::transfer, true);
}

HttpFetchJob::Outcome HttpFetchJob::pvt_endBody() {
  // The reply as it came, for the caller's log.
  double contentLength = 0;
  pvt_body->getContentLength(contentLength);
  std::string transferText;
  const std::int32_t transferCode = pvt_body->getTransferResult(transferText);
  const std::size_t length = pvt_body->read(nullptr, 0, 0);
  std::vector<char> body(length);
  // The first read gave the length, this one copies; the resize cuts the buffer to what was really
  // copied.
  if (length != 0) body.resize(pvt_body->read(body.data(), length, 0));
  // Moves transferText out, so it may be applied only once on each path. A negative announced
  // length becomes 0.
  const auto withReply = [&](Outcome outcome) {
    outcome.contentLength = contentLength < 0 ? 0 : contentLength;
    outcome.transferCode = transferCode;
    outcome.transferText = std::move(transferText);
    return outcome;
  };
  if (std::shared_ptr<qx::Alert> error = pvt_body->getError()) {
    std::int32_t status = 0;
    pvt_body->getResponseCode(status);
    // Status and slowness live in the helper and must be read before the reset.
    const bool slow = pvt_body->endedByTime();
    pvt_body.reset();
    // A transfer into memory has no file of its own: its failures are the transfer's.
    Outcome outcome = withReply(pvt_fail(std::move(error), status, qx::http::failure_cause::transfer, slow));
    // Only its beginning is ever logged.
    outcome.errorBody.assign(body.data(), std::min(body.size(), qx::http::kBodyExcerptBytes));
    return outcome;
  }
  std::int32_t status = 0;
  pvt_body->getResponseCode(status);
  pvt_body.reset();
  // Set before the write below, so the job is over whether or not the torrent file can be kept;
  // pvt_attempts is not asked.
  pvt_over = true;
  Outcome outcome = withReply({});
  outcome.attempt = pvt_attempt;
  outcome.status = status;
  if (pvt_probe) {
    outcome.kind = Outcome::Kind::Complete;
    return outcome;
  }
  std::optional<qx::SysException> failure;
  if (WriteTorrentFile(pvt_job.patchFolder, pvt_job.torrentFile, body.data(), body.size(), &failure)) {
    outcome.kind = Outcome::Kind::Complete;
    return outcome;
  }
  // A torrent file that cannot be kept is not asked for again.
  outcome.kind = Outcome::Kind::Failed;
  outcome.local = true;
  outcome.unkept = true;
  // Without an exception from the write, error stays null in a Failed outcome, so the caller must
  // check it before use.
  if (failure) outcome.error = std::make_shared<qx::SysException>(*failure);
  return outcome;
}

std::int64_t HttpFetchJob::GetFileSize() { return pvt_transfer ? pvt_transfer->getFileSize() : 0; }

HttpFetchJob::Outcome HttpFetchJob::pvt_start() {
  pvt_attempt = pvt_attempts.Begin();
  // Set before the file is touched, so the destructor looks for an empty leftover even if a later
  // line here throws.
  pvt_started = true;
  ClearWayForFetchedFile(pvt_job.patchFolder, pvt_job.file);
  pvt_transfer = std::make_unique<qx::http::http_request_file_helper>(pvt_limits);
  pvt_transfer->setWake(pvt_wake);
  // A file that cannot be prepared leaves its error in the helper, which is then
  // idle: the attempt ends as failed at the first look.
  pvt_transfer->Start(pvt_job.url.ToUtf8(), pvt_job.file, static_cast<std::int64_t>(pvt_job.size), pvt_speedLimit);
  pvt_watchedSize = -1;
  pvt_lastActivity = qx::platform::GetTickSeconds();
  Outcome outcome;
  outcome.kind = Outcome::Kind::Started;
  outcome.attempt = pvt_attempt;
  return outcome;
}

std::optional<HttpFetchJob::Outcome> HttpFetchJob::pvt_watch() {
  if (pvt_transfer->isIdle()) return pvt_end();
  const std::int64_t size = pvt_transfer->getFileSize();
  // Follows the file down as well as up, so the present bytes can fall when a download starts
  // over.
  pvt_present = static_cast<std::uint64_t>(size);
  if (pvt_idleSeconds == 0) return std::nullopt;
  if (!pvt_idleTooLong(size)) return std::nullopt;
  // Destroying the helper joins its thread, so nothing is still writing when the failure is
  // reported and a new attempt may start.
  pvt_transfer.reset();
  return pvt_fail(std::make_shared<qx::http_request_timeout>(0, pvt_job.url.c_str(), qx::http::INET_VERB_GET), 0,
                  qx::http::failure_cause::transfer, true);
}

HttpFetchJob::Outcome HttpFetchJob::pvt_end() {
  std::shared_ptr<qx::Alert> error = pvt_transfer->getError();
  if (!error) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::Complete;
    outcome.attempt = pvt_attempt;
    // The transfer info belongs to the helper and must be copied out before the reset.
    pvt_transfer->getTransferInfo(outcome.transfer);
    pvt_transfer.reset();
    pvt_present = pvt_job.size;
    pvt_over = true;
    return outcome;
  }
  std::int32_t status = 0;
  pvt_transfer->getResponseCode(status);
  const std::optional<std::int64_t> refusedSize = pvt_transfer->getRefusedSize();
  const bool slow = pvt_transfer->endedByTime();
  pvt_transfer.reset();
  // Measured again once the helper is gone: the last polled size may be out of date, and a file
  // longer than the job's size counts as 0.
  pvt_present = UsableBytes(pvt_job);
  // Taken before the call, because arguments are evaluated in no fixed order and error might
  // already be moved from.
  const qx::http::failure_cause cause = qx::http::cause_of(*error);
  return pvt_fail(std::move(error), status, cause, slow, refusedSize);
}

HttpFetchJob::Outcome HttpFetchJob::pvt_fail(std::shared_ptr<qx::Alert> error, std::int32_t status,
                                             qx::http::failure_cause cause, bool slow,
                                             std::optional<std::int64_t> refusedSize) {
  Outcome outcome;
  outcome.attempt = pvt_attempt;
  outcome.error = std::move(error);
  outcome.status = status;
  outcome.local = cause == qx::http::failure_cause::local;
  outcome.slow = slow;
  outcome.refusedSize = refusedSize;
  // Fail both records the failure and tells whether another attempt is allowed; calling it twice
  // for one attempt would count it twice.
  if (pvt_attempts.Fail(cause)) {
    outcome.kind = Outcome::Kind::Retrying;
  } else {
    outcome.kind = Outcome::Kind::Failed;
    pvt_over = true;
  }
  return outcome;
}
