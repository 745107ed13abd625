#include "Stats/HttpMessenger.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <mutex>
#include <optional>

#include "Http/qxCurlGlobalHolder.h"
#include "Http/qxRetryPolicy.h"
#include "Stats/BoundedThread.h"
#include "Stats/ShutdownWatch.h"
#include "Stats/StatisticsTransfer.h"

namespace stats {

struct HttpMessenger::State {
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  boost::asio::io_context service;
  std::optional<WorkGuard> work{service.get_executor()};
  mutable std::recursive_mutex lock;
  std::string baseUrl;
  std::deque<std::string> queue;
  ShutdownWatch shutdownWatch;
};

namespace {

// One GET of the URL; true when the transfer completed, whatever the HTTP status.
bool Attempt(const std::string& url, const ShutdownWatch& watch) {
  qx::http::transfer_options options;
  options.url = url;
  options.user_agent = "qx::http::curl_http_request 1.1";
  return RunStatisticsTransfer(std::move(options), watch) == CURLE_OK;
}

// The worker tries a message again at once: it pauses for nothing, so that a
// shut-down never waits on a pause.
constexpr qx::http::retry_policy kRetry = qx::http::kStatisticsRetry;
static_assert(kRetry.first_pause.count() == 0);

// Runs on the worker, one message at a time.
void Deliver(boost::asio::io_context& service, const ShutdownWatch& watch, const std::string& url) {
  bool succeeded = true;
  bool tooLong = false;
  for (int attempt = 1;; ++attempt) {
    succeeded = Attempt(url, watch);
    tooLong = watch.HasGoneOnTooLong();
    if (succeeded || tooLong || !kRetry.another_after(attempt, qx::http::failure_cause::transfer)) break;
  }
  // A dead endpoint, or no time left: nothing more goes out.
  if (!succeeded || tooLong) service.stop();
}

}  // namespace

HttpMessenger::HttpMessenger() : pvt_state(std::make_shared<State>()) {
  qx::http::curl_global_holder::instance().acquire();
  try {
    pvt_worker = std::make_unique<BoundedThread>([state = pvt_state] {
      state->service.run();
      qx::http::curl_global_holder::instance().release();
    });
  } catch (...) {
    qx::http::curl_global_holder::instance().release();
    throw;
  }
}

HttpMessenger::~HttpMessenger() {
  if (pvt_finished) return;
  BeginShutdown();
  FinishShutdown(std::chrono::steady_clock::now() + ShutdownWatch::kWaitLimit);
}

void HttpMessenger::SetUrl(const std::string& url) {
  std::lock_guard guard(pvt_state->lock);
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  pvt_state->baseUrl = base + "/";
  while (!pvt_state->queue.empty()) {
    const std::string query = std::move(pvt_state->queue.front());
    pvt_state->queue.pop_front();
    pvt_send(query);
  }
}

void HttpMessenger::Send(const StatisticsMessage& message) { pvt_send(message.GetQuery()); }

void HttpMessenger::pvt_send(const std::string& query) {
  std::string url;
  {
    std::lock_guard guard(pvt_state->lock);
    if (pvt_state->baseUrl.empty()) {
      pvt_state->queue.push_back(query);
      return;
    }
    url = pvt_state->baseUrl + query;
  }
  // The job holds no reference to the state: the worker that runs it does.
  boost::asio::post(pvt_state->service, [state = pvt_state.get(), url] {
    Deliver(state->service, state->shutdownWatch, url);
  });
}

void HttpMessenger::BeginShutdown() {
  {
    std::lock_guard guard(pvt_state->lock);
    pvt_state->work.reset();
  }
  pvt_state->shutdownWatch.Start();
}

bool HttpMessenger::FinishShutdown(std::chrono::steady_clock::time_point deadline) {
  pvt_finished = true;
  return pvt_worker->JoinUntil(deadline);
}

std::string HttpMessenger::GetUrl() const {
  std::lock_guard guard(pvt_state->lock);
  return pvt_state->baseUrl;
}

bool HttpMessenger::HasStopped() const { return pvt_state->service.stopped(); }

}  // namespace stats
