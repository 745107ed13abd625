#pragma once
// Runs a numbered list of HTTP requests, one at a time in the order of their ids
// (or as many at once as its owner allows, started in that order), and turns each
// into exactly one result alert whose context value is its id. The action never
// fails itself: its owner decides from the alerts. A transfer's end wakes the
// owner (Action::WakeOwnerWith); NextDue says when the owner must run it anyway.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Run/Action.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttp.h"

class ActionHttpRequests : public Action {
 public:
  enum class RequestState : std::int32_t {
    Waiting = 0,
    Running = 1,
    Ended = 2,     // the transfer is over, its result not yet posted
    Reported = 3,  // final
  };

  struct REQUEST_INFO {
    std::uint32_t id = 0;
    std::atomic<RequestState> state{RequestState::Waiting};
    std::unique_ptr<qx::http::Request> request;
    qx::String url;
    qx::http::INET_VERB verb = qx::http::INET_VERB_GET;
    // The beginning of the body of a response whose status is not 200, for the log.
    std::vector<char> errorBody;
  };

  // A request idle this long is stopped and reported as timed out.
  static constexpr std::int64_t kIdleTimeoutSeconds = 30;

  // The requests' deadlines follow the given limits.
  ActionHttpRequests(const qx::String& name, const qx::http::transfer_limits& limits);
  ~ActionHttpRequests() override;

  // Bytes per second for the requests added afterwards; 0 for no limit.
  void SetSpeedLimit(std::int32_t bytesPerSecond) { pvt_speedLimit = bytesPerSecond; }
  // How many requests may be on the wire at once (at least 1, the default).
  void SetParallel(std::size_t count) { pvt_parallel = count == 0 ? 1 : count; }

  // Starts the next waiting requests while fewer than the allowed number run;
  // finishes each step that meets no request running or waiting.
  void OnRun() override;
  // When the next step has work that no transfer's end tells: now while a request
  // waits to start or to be told, else when the first running one has been idle
  // too long; none once every request has been told.
  std::optional<std::chrono::steady_clock::time_point> NextDue() const;

 protected:
  // Creates a waiting request for a body kept in memory, capped and failed after
  // its deadline as its kind says, and answers its id.
  std::uint32_t CreateRequest(const qx::String& url, qx::http::INET_VERB verb, qx::http::fetch_kind kind);
  // Ends and deletes every transfer, so that no hook runs afterwards. Derived
  // classes call it first in their destructors.
  void DestroyRequests();

  // The transfer hooks, called on the request's thread; false aborts the transfer.
  virtual bool OnResponseInfo(REQUEST_INFO& info);
  virtual bool OnReceiveData(REQUEST_INFO& info, const char* data, std::size_t size);
  virtual void OnComplete(REQUEST_INFO& info);

  // Appends bytes to a body block.
  static void AppendBody(std::vector<char>& body, const char* data, std::size_t size);
  // Room made for a body when its response info arrives: the announced length, at
  // most 16 MiB (the body grows past that as it comes), or 1024 when none was announced.
  static std::size_t InitialBodyRoom(std::int64_t contentLength);

 private:
  // Starts a waiting request; false when it was reported without a transfer.
  bool pvt_Start(REQUEST_INFO& info);
  std::int32_t TransferCallback(REQUEST_INFO& info, qx::http::Request& request, const void* data, std::size_t size);
  void Report(REQUEST_INFO& info);

  std::map<std::uint32_t, std::unique_ptr<REQUEST_INFO>> pvt_requests;
  std::uint32_t pvt_nextId = 1;
  std::int32_t pvt_speedLimit = 0;
  std::size_t pvt_parallel = 1;
  const qx::http::transfer_limits pvt_limits;
};
