#include "Stats/HttpMessenger.h"

#include <curl/curl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <mutex>
#include <optional>

#include "Http/qxCurlGlobalHolder.h"
#include "Stats/BoundedThread.h"
#include "Stats/ShutdownWatch.h"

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

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int CheckShutdown(void* watch, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const ShutdownWatch*>(watch)->ShouldAbort() ? 1 : 0;
}

// One GET of the URL; true when the transfer completed, whatever the HTTP status.
bool Attempt(const std::string& url, const ShutdownWatch& watch, bool previous) {
  CURL* handle = curl_easy_init();
  if (!handle) return previous;
  curl_slist* headers = nullptr;
  for (const char* line : {"Content-Type: application/xml;charset=UTF-8", "Accept: text/html, text/xml, text/*, */*"}) {
    if (curl_slist* longer = curl_slist_append(headers, line)) headers = longer;
  }
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "qx::http::curl_http_request 1.1");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckShutdown);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
  CURLcode result = curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<const void*>(&watch));
  if (result == CURLE_OK) result = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  return result == CURLE_OK;
}

// Runs on the worker, one message at a time.
void Deliver(boost::asio::io_context& service, const ShutdownWatch& watch, const std::string& url) {
  bool succeeded = true;
  bool tooLong = false;
  for (int attempt = 0; attempt < HttpMessenger::kAttempts; ++attempt) {
    succeeded = Attempt(url, watch, succeeded);
    tooLong = watch.HasGoneOnTooLong();
    if (succeeded || tooLong) break;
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
