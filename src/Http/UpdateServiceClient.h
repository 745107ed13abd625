#pragma once
// The one client of the update service's query. It asks the configured addresses
// one after the other, in their order, one request in flight at a time, each under
// the answer's cap and deadline (fetch_kind::answer), and each address as often as
// its retry policy says (kQueryRetry: once), the next attempt at once. An attempt
// fails when its connection is refused or broken, when it runs past its deadline or
// cap, when the service answers with a status other than success, or when the caller
// finds the answer unusable; the same address is asked again while the policy gives
// it attempts for such a failure, else the next address. After the last attempt at
// the last address the query has failed.
//
// The caller says what is logged, shown and counted around each attempt and judges
// each answer (UpdateServiceClient::Caller); it drives the client with Step, on one
// thread, polling it or when the rules' wake-up says that a reply is in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxRetryPolicy.h"

namespace qx::http {

class http_request_data_helper;

class UpdateServiceClient {
 public:
  enum class Verdict {
    Use,      // the answer is the query's result
    TryNext,  // this attempt failed: the next address is asked
    Stop,     // the query ends at once; the caller has shown why
  };
  enum class Progress {
    Waiting,    // an attempt is in flight, or the next one starts on the next step
    Answered,   // an answer was used
    Exhausted,  // every address failed
    Stopped,    // the caller stopped the query, or a request could not start under StartFailure::Stop
    NoAddress,  // no address was configured: nothing was asked
  };
  // What a request that cannot even be started means.
  enum class StartFailure { TryNext, Stop };

  struct Attempt {
    std::uint32_t number = 0;  // 1 for the first address
    std::int32_t round = 1;    // 1 the first time the address is asked
    String address;            // the configured base address
    String url;                // the query sent to it
    bool last = false;         // no attempt is left after this one
    // Set by the caller before the request is sent: every reply is judged as an
    // answer, a failed transfer too (a request whose outcome does not matter).
    bool judgeAnyReply = false;
  };

  struct Reply {
    bool started = true;            // false: the request could not be started
    std::shared_ptr<Alert> error;   // why the transfer failed; null for an answer
    std::int32_t status = 0;        // the HTTP status; 0 when none came
    std::int32_t transferCode = 0;  // the transfer layer's result, 0 for none
    std::string transferText;       // and its text
    double contentLength = 0;       // as announced; 0 when not
    std::string body;               // the bytes received, an error page's too

    bool Failed() const { return !started || error != nullptr; }
  };

  class Caller {
   public:
    virtual ~Caller() = default;
    // Before an attempt is sent. TryNext passes the address over as a failed
    // attempt; Stop ends the query.
    virtual Verdict BeforeSend(Attempt&) { return Verdict::Use; }
    // The request has started.
    virtual void Sent(const Attempt&) {}
    // The request could not start, or its transfer failed.
    virtual void Failed(const Attempt&, const Reply&) {}
    // An answer came (or any reply, for an attempt that judges them all).
    virtual Verdict Judge(const Attempt&, const Reply&) = 0;
  };

  struct Rules {
    fetch_kind kind = fetch_kind::answer;
    // The attempts at each address; the client pauses for none (first_pause is not kept).
    retry_policy retry = kQueryRetry;
    StartFailure startFailure = StartFailure::TryNext;
    // How long giving up a request in flight waits for its transfer to end.
    std::int32_t releaseWaitMs = 100;
    // The time limits of each request: the launcher's unless the owner gives its own.
    transfer_limits limits{};
    // Called on a request's thread when its reply is in, so that the owner need not
    // poll Step while one is in flight.
    std::function<void()> wake{};
  };

  // Builds the query sent to a base address.
  using QueryBuilder = std::function<String(const String& address)>;

  UpdateServiceClient(std::vector<String> addresses, QueryBuilder query, Rules rules);
  UpdateServiceClient(std::vector<String> addresses, QueryBuilder query);
  // Gives up a request in flight (Close).
  ~UpdateServiceClient();
  UpdateServiceClient(const UpdateServiceClient&) = delete;
  UpdateServiceClient& operator=(const UpdateServiceClient&) = delete;

  // Starts the next attempt when none is in flight, or ends the one in flight
  // once its reply is in. After the query has ended, answers how it ended.
  Progress Step(Caller& caller);
  // The attempts still to come, as they would be sent now.
  std::vector<Attempt> Plan() const;
  bool HasAddressLeft() const { return pvt_next < pvt_addresses.size(); }
  // Another attempt is to come: at the same address or at another.
  bool HasAttemptLeft() const { return pvt_again || HasAddressLeft(); }
  bool IsInFlight() const { return pvt_request != nullptr; }
  // Gives up the request in flight, waiting a moment for it, and asks no more
  // address: the query has stopped.
  void Close();

 private:
  // The attempts at each address.
  std::int32_t pvt_Rounds() const { return pvt_rules.retry.attempts > 1 ? pvt_rules.retry.attempts : 1; }
  Attempt pvt_MakeAttempt(std::size_t index, std::int32_t round) const;
  Progress pvt_Start(Caller& caller);
  Progress pvt_Finish(Caller& caller);
  // After a failed attempt: the same address again when the policy retries the
  // cause and has attempts left for it, else the next one (none: passed over).
  Progress pvt_AfterFailure(std::optional<failure_cause> cause);
  Progress pvt_End(Progress progress);
  Reply pvt_TakeReply(bool started);

  const std::vector<String> pvt_addresses;
  const QueryBuilder pvt_query;
  const Rules pvt_rules;
  std::size_t pvt_next = 0;
  Attempt pvt_current;
  // The current address is asked again on the next step.
  bool pvt_again = false;
  std::unique_ptr<http_request_data_helper> pvt_request;
  Progress pvt_end = Progress::Waiting;
};

}  // namespace qx::http
