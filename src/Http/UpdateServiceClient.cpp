/*
 * Asks a list of addresses in turn for an answer the caller can use, with one request at a time
 * and without blocking in Step. A call to Step starts an attempt, finds it still running, or
 * finishes it and lets the Caller judge the reply. A failure leads to another round at the same
 * address or to the next address, until an end state is reached. That state is kept in pvt_end and
 * returned by each later Step.
 */
#include "Http/UpdateServiceClient.h"

#include <utility>

#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestInfo.h"

namespace qx::http {

// The next attempt goes out on the next step: the query's policy has no pause.
static_assert(kQueryRetry.first_pause.count() == 0);

UpdateServiceClient::UpdateServiceClient(std::vector<String> addresses, QueryBuilder query, Rules rules)
    : pvt_addresses(std::move(addresses)), pvt_query(std::move(query)), pvt_rules(rules) {}

UpdateServiceClient::UpdateServiceClient(std::vector<String> addresses, QueryBuilder query)
    : UpdateServiceClient(std::move(addresses), std::move(query), Rules{}) {}

UpdateServiceClient::~UpdateServiceClient() { Close(); }

UpdateServiceClient::Progress UpdateServiceClient::Step(Caller& caller) {
  if (pvt_end != Progress::Waiting) return pvt_end;
  // No request means that no transfer is running: pvt_TakeReply clears it after each attempt.
  if (!pvt_request) return pvt_Start(caller);
  if (!pvt_request->isIdle()) return Progress::Waiting;
  return pvt_Finish(caller);
}

// Lists what is still to come and changes nothing: first the remaining rounds of the current
// address if it is to be tried again, then all rounds of the untouched ones. With two fresh
// addresses and two rounds that is 1/1, 1/2, 2/1, 2/2.
std::vector<UpdateServiceClient::Attempt> UpdateServiceClient::Plan() const {
  std::vector<Attempt> attempts;
  if (pvt_again) {
    for (std::int32_t round = pvt_current.round + 1; round <= pvt_Rounds(); ++round)
      attempts.push_back(pvt_MakeAttempt(pvt_current.number - 1, round));
  }
  for (std::size_t index = pvt_next; index < pvt_addresses.size(); ++index) {
    for (std::int32_t round = 1; round <= pvt_Rounds(); ++round) attempts.push_back(pvt_MakeAttempt(index, round));
  }
  return attempts;
}

void UpdateServiceClient::Close() {
  http_request_helper::release(std::move(pvt_request), pvt_rules.releaseWaitMs);
  // With no address and no round left, Plan gives an empty list. An end reached earlier is kept.
  pvt_next = pvt_addresses.size();
  pvt_again = false;
  if (pvt_end == Progress::Waiting) pvt_end = Progress::Stopped;
}

UpdateServiceClient::Attempt UpdateServiceClient::pvt_MakeAttempt(std::size_t index, std::int32_t round) const {
  Attempt attempt;
  // Numbers count from 1 and indexes from 0, so a repeat passes pvt_current.number - 1.
  attempt.number = static_cast<std::uint32_t>(index + 1);
  attempt.round = round;
  attempt.address = pvt_addresses[index];
  attempt.url = pvt_query(attempt.address);
  attempt.last = index + 1 == pvt_addresses.size() && round >= pvt_Rounds();
  return attempt;
}

UpdateServiceClient::Progress UpdateServiceClient::pvt_Start(Caller& caller) {
  if (pvt_addresses.empty()) return pvt_End(Progress::NoAddress);
  if (!HasAttemptLeft()) return pvt_End(Progress::Exhausted);
  // A repeat keeps the address and raises the round; otherwise the next address is used up,
  // whatever becomes of it.
  pvt_current =
      pvt_again ? pvt_MakeAttempt(pvt_current.number - 1, pvt_current.round + 1) : pvt_MakeAttempt(pvt_next++, 1);
  pvt_again = false;
  switch (caller.BeforeSend(pvt_current)) {
    case Verdict::Stop:
      return pvt_End(Progress::Stopped);
    case Verdict::TryNext:
      // Without a cause there is no further round: the address is skipped, not retried.
      return pvt_AfterFailure(std::nullopt);
    case Verdict::Use:
      break;
  }
  pvt_request = std::make_unique<http_request_data_helper>(pvt_rules.limits);
  pvt_request->setWake(pvt_rules.wake);
  const fetch_limits limits = limits_of(pvt_rules.kind, pvt_rules.limits);
  if (!pvt_request->Start(pvt_current.url.ToUtf8(), get, limits.deadline, limits.max_body)) {
    // A request that did not start still gives a reply with its error. The caller hears Failed
    // without Sent.
    const Reply reply = pvt_TakeReply(false);
    caller.Failed(pvt_current, reply);
    if (pvt_rules.startFailure == StartFailure::Stop) return pvt_End(Progress::Stopped);
    return pvt_AfterFailure(failure_cause::local);
  }
  caller.Sent(pvt_current);
  return Progress::Waiting;
}

UpdateServiceClient::Progress UpdateServiceClient::pvt_Finish(Caller& caller) {
  const Reply reply = pvt_TakeReply(true);
  // With judgeAnyReply set, even a failed reply goes to Judge.
  if (reply.Failed() && !pvt_current.judgeAnyReply) {
    caller.Failed(pvt_current, reply);
    return pvt_AfterFailure(reply.error ? cause_of(*reply.error) : failure_cause::transfer);
  }
  switch (caller.Judge(pvt_current, reply)) {
    case Verdict::Use:
      return pvt_End(Progress::Answered);
    case Verdict::Stop:
      return pvt_End(Progress::Stopped);
    case Verdict::TryNext:
      break;
  }
  // An answer the caller cannot use is the service's failure.
  return pvt_AfterFailure(failure_cause::transfer);
}

UpdateServiceClient::Progress UpdateServiceClient::pvt_AfterFailure(std::optional<failure_cause> cause) {
  // Must be set before HasAttemptLeft is asked, so that a repeat at the last address can count as
  // an attempt left.
  pvt_again = cause && pvt_rules.retry.another_after(pvt_current.round, *cause);
  // The next attempt goes out on the next step.
  return HasAttemptLeft() ? Progress::Waiting : pvt_End(Progress::Exhausted);
}

UpdateServiceClient::Progress UpdateServiceClient::pvt_End(Progress progress) {
  pvt_end = progress;
  return progress;
}

UpdateServiceClient::Reply UpdateServiceClient::pvt_TakeReply(bool started) {
  Reply reply;
  reply.started = started;
  http_request_data_helper& request = *pvt_request;
  reply.error = request.getError();
  request.getResponseCode(reply.status);
  request.getContentLength(reply.contentLength);
  // A negative length is given to the caller as 0.
  if (reply.contentLength < 0) reply.contentLength = 0;
  reply.transferCode = started ? request.getTransferResult(reply.transferText) : 0;
  // The first read, without a buffer, asks for the length; the second copies, and the body shrinks
  // to what was really read.
  const std::size_t length = request.read(nullptr, 0, 0);
  reply.body.assign(length, '\0');
  if (length != 0) reply.body.resize(request.read(reply.body.data(), length, 0));
  // The request goes last, since the reference above points into it.
  pvt_request.reset();
  return reply;
}

}  // namespace qx::http
