/*
 * Sends storage requests in the background, one thread for each. HttpSend fills a request and
 * hands it to the process-wide RequestThreads, whose Start launches a thread that runs Perform and
 * then gives back its hold on curl. The exit calls BeginShutdown first, to start the watch the
 * running transfers poll, and FinishShutdown after it, to wait for them.
 */
#include "Stats/stats_storage_http.h"

#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "Base/qxAlert.h"
#include "Http/qxCurlGlobalHolder.h"
#include "Platform/Errors.h"
#include "Stats/BoundedThread.h"
#include "Stats/ShutdownWatch.h"
#include "Stats/StatisticsTransfer.h"

namespace stats {
namespace {

// Runs on the request's own thread. The body is used for POST alone, and a verb other than POST or
// HEAD keeps the options' default method.
void Perform(HttpStorageRequest& request, const ShutdownWatch& watch) {
  qx::http::transfer_options options;
  options.url = request.url.ToUtf8();
  for (const qx::String& extra : request.extraHeaders) options.headers.push_back(extra.ToUtf8());
  if (request.verb == qx::http::INET_VERB_POST) {
    options.method = qx::http::transfer_options::method_post;
    options.post_body = request.body.ToUtf8();
  } else if (request.verb == qx::http::INET_VERB_HEAD) {
    options.method = qx::http::transfer_options::method_head;
  }
  options.user_agent = "qx::http::CurlRequest 1.0";
  options.connect_timeout = static_cast<long>(request.connectTimeout);
  options.timeout = HttpStorage::kTimeoutSeconds;
  request.result = RunStatisticsTransfer(std::move(options), watch);
}

// Every request thread of every storage, so that the exit can end them together.
class RequestThreads {
 public:
  static RequestThreads& Instance() {
    static RequestThreads threads;
    return threads;
  }

  ~RequestThreads() {
    BeginShutdown();
    FinishShutdown(std::chrono::steady_clock::now() + ShutdownWatch::kWaitLimit);
  }

  void Start(std::unique_ptr<HttpStorageRequest> request) {
    std::lock_guard guard(pvt_lock);
    // Ended threads are cleared out here and in CountRunning, so the list does not grow with every
    // report sent.
    pvt_reap();
    // Taken before the thread exists, so curl is held by the time the transfer begins. The thread
    // releases it at its end; the catch below does so when the thread could not start.
    qx::http::curl_global_holder::instance().acquire();
    try {
      pvt_threads.push_back(std::make_unique<BoundedThread>(
          [request = std::shared_ptr<HttpStorageRequest>(std::move(request)), watch = pvt_watch] {
            Perform(*request, *watch);
            qx::http::curl_global_holder::instance().release();
          }));
    } catch (...) {
      qx::http::curl_global_holder::instance().release();
      throw;
    }
  }

  void BeginShutdown() {
    std::lock_guard guard(pvt_lock);
    pvt_watch->Start();
  }

  // Requests started after this get a watch of their own.
  bool FinishShutdown(std::chrono::steady_clock::time_point deadline) {
    // The list is moved out under the lock and joined without it, so Start and CountRunning are
    // not blocked during the wait.
    std::list<std::unique_ptr<BoundedThread>> threads;
    {
      std::lock_guard guard(pvt_lock);
      threads.swap(pvt_threads);
      pvt_watch = std::make_shared<ShutdownWatch>();
    }
    bool all = true;
    // JoinUntil stands before "&& all" so that it runs for every thread; the other way round, the
    // first overrun would skip the rest. One deadline serves them all, so the waits do not add up.
    for (auto& thread : threads) all = thread->JoinUntil(deadline) && all;
    return all;
  }

  std::size_t CountRunning() {
    std::lock_guard guard(pvt_lock);
    pvt_reap();
    return pvt_threads.size();
  }

 private:
  // Reaches the curl holder before this singleton is complete: statics are destroyed in reverse
  // order, so a holder first built here outlasts the wait in the destructor.
  RequestThreads() { qx::http::curl_global_holder::instance(); }

  // The caller holds pvt_lock. A thread still running is not joined, and one whose join does not
  // succeed at once stays for the next pass.
  void pvt_reap() {
    pvt_threads.remove_if([](const std::unique_ptr<BoundedThread>& thread) {
      return thread->IsDone() && thread->JoinUntil(std::chrono::steady_clock::now());
    });
  }

  std::mutex pvt_lock;
  std::list<std::unique_ptr<BoundedThread>> pvt_threads;
  // Shared with the threads, which may outlive this object when they overrun the exit.
  std::shared_ptr<ShutdownWatch> pvt_watch = std::make_shared<ShutdownWatch>();
};

}  // namespace

HttpStorage::HttpStorage(const std::string& url) : pvt_url(url.c_str()) {}

void HttpStorage::Store(const std::string& text) { HttpSend(qx::http::INET_VERB_POST, qx::String(text.c_str())); }

bool HttpStorage::HttpSend(qx::http::INET_VERB verb, const qx::String& body) {
  if (pvt_url.empty()) return false;
  auto request = std::make_unique<HttpStorageRequest>();
  request->url = pvt_url;
  request->verb = verb;
  request->body = body;
  try {
    RequestThreads::Instance().Start(std::move(request));
  } catch (const std::system_error& e) {
    throw qx::SysException(qx::platform::ErrorFromErrno(e.code().value()), L"src/Stats/stats_storage_http", 66,
                           qx::String(__PRETTY_FUNCTION__));
  }
  // Only says that the thread started; how the transfer ended is not reported to the caller.
  return true;
}

void HttpStorage::BeginShutdown() { RequestThreads::Instance().BeginShutdown(); }

bool HttpStorage::FinishShutdown(std::chrono::steady_clock::time_point deadline) {
  return RequestThreads::Instance().FinishShutdown(deadline);
}

std::size_t HttpStorage::CountRunningRequests() { return RequestThreads::Instance().CountRunning(); }

}  // namespace stats
