#pragma once
// The attempts of one update query: the update service's addresses are tried one
// after the other, with one request in flight at a time, and a failed attempt is
// judged: the next address, or the failure shown (at once, or after a delay with
// the retry timer).
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Actions/UpdateContext.h"
#include "Actions/UpdateQueryFailure.h"
#include "Base/qxString.h"

namespace qx::http {
class http_request_data_helper;
}

class UpdateQueryAttempts {
 public:
  enum Verdict {
    VERDICT_NEXT,      // another address is tried
    VERDICT_STOP,      // the failure has been shown already
    VERDICT_PENDING,   // shown as a status line after the delay, with the retry timer
    VERDICT_CRITICAL,  // shown at once in a critical box
  };

  explicit UpdateQueryAttempts(std::list<qx::String> urls);
  // Lets a request in flight go, waiting 100 ms for it.
  ~UpdateQueryAttempts();
  UpdateQueryAttempts(const UpdateQueryAttempts&) = delete;
  UpdateQueryAttempts& operator=(const UpdateQueryAttempts&) = delete;

  bool HasAddressLeft() const { return !pvt_urls.empty(); }
  bool IsInFlight() const { return pvt_request != nullptr; }
  // A request is in flight and has ended.
  bool IsAnswered() const;

  // Takes the next address and asks it about the chain's parts. Unless only the
  // dynamic content is asked for, the statistics send their events to that
  // address and count the request. Throws when the request cannot start.
  void Send(const UpdateContext& context, bool dynamicContentOnly);
  // Gives up the next address without asking it.
  void SkipAddress() { pvt_urls.pop_front(); }
  // The answered request's body and whether it failed.
  std::string Body() const;
  bool HasFailed() const;
  // The record of the failed request, logged as the last attempt's at level 2
  // (with the body) or as a warning while addresses are left.
  std::shared_ptr<UpdateQueryFailure> HttpFailure() const;
  void Release();

  Verdict Judge(const UpdateQueryFailure& failure) const;

 private:
  std::list<qx::String> pvt_urls;
  std::unique_ptr<qx::http::http_request_data_helper> pvt_request;
};
