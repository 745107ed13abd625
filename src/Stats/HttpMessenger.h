#pragma once
// Delivers statistics messages to one endpoint: each message is one GET of the base
// URL followed by the message's query, sent in order on the messenger's own worker
// thread. Messages sent before the base URL is known wait in a queue. A message that
// fails every attempt its retry policy gives it (qx::http::kStatisticsRetry: five in
// a row) makes the messenger give up its endpoint for the rest of the run. Shutting
// down takes about 4 s at most, however silent the server.
#include <chrono>
#include <memory>
#include <string>

#include "Stats/IMessenger.h"

namespace stats {

class BoundedThread;

class HttpMessenger : public IMessenger {
 public:
  // Starts the worker; throws std::system_error when it cannot.
  HttpMessenger();
  // Shuts down unless that was done already.
  ~HttpMessenger() override;

  // Stores the URL with exactly one trailing "/" (an empty URL becomes "/"), then
  // delivers the queue, oldest first.
  void SetUrl(const std::string& url) override;
  void Send(const StatisticsMessage& message) override;

  // Shut-down in two steps, so that several senders share one clock: after
  // BeginShutdown the worker ends when its jobs are done; a transfer still running
  // 3 s later is aborted, and the first attempt that ends after 2 s drops every job
  // still queued.
  void BeginShutdown();
  // Waits for the worker until the deadline and leaves it running after that; true
  // when it ended.
  bool FinishShutdown(std::chrono::steady_clock::time_point deadline);

  std::string GetUrl() const;
  // True once the messenger has given its endpoint up (or has been shut down).
  bool HasStopped() const;

 private:
  struct State;

  void pvt_send(const std::string& query);

  std::shared_ptr<State> pvt_state;
  std::unique_ptr<BoundedThread> pvt_worker;
  bool pvt_finished = false;
};

}  // namespace stats
