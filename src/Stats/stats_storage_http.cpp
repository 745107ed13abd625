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

namespace stats {
namespace {

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int CheckShutdown(void* watch, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const ShutdownWatch*>(watch)->ShouldAbort() ? 1 : 0;
}

void Perform(HttpStorageRequest& request, const ShutdownWatch& watch) {
  CURL* handle = curl_easy_init();
  if (!handle) return;
  const std::string url = request.url.ToUtf8();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_slist* headers = nullptr;
  std::vector<std::string> lines = {"Content-Type: application/xml;charset=UTF-8",
                                    "Accept: text/html, text/xml, text/*, */*"};
  for (const qx::String& extra : request.extraHeaders) lines.push_back(extra.ToUtf8());
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(headers, line.c_str());
    if (!longer) {
      curl_slist_free_all(headers);
      curl_easy_cleanup(handle);
      return;
    }
    headers = longer;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (request.verb == qx::http::INET_VERB_POST) {
    const std::string body = request.body.ToUtf8();
    if (!body.empty()) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
    }
  } else if (request.verb == qx::http::INET_VERB_HEAD) {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeout));
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "qx::http::CurlRequest 1.0");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
  // A server that takes the report and never answers must not keep the thread.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, HttpStorage::kLowSpeedSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, HttpStorage::kTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckShutdown);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<const void*>(&watch));
  request.result = curl_easy_perform(handle);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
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
    pvt_reap();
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
    std::list<std::unique_ptr<BoundedThread>> threads;
    {
      std::lock_guard guard(pvt_lock);
      threads.swap(pvt_threads);
      pvt_watch = std::make_shared<ShutdownWatch>();
    }
    bool all = true;
    for (auto& thread : threads) all = thread->JoinUntil(deadline) && all;
    return all;
  }

  std::size_t CountRunning() {
    std::lock_guard guard(pvt_lock);
    pvt_reap();
    return pvt_threads.size();
  }

 private:
  RequestThreads() { qx::http::curl_global_holder::instance(); }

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
  return true;
}

void HttpStorage::BeginShutdown() { RequestThreads::Instance().BeginShutdown(); }

bool HttpStorage::FinishShutdown(std::chrono::steady_clock::time_point deadline) {
  return RequestThreads::Instance().FinishShutdown(deadline);
}

std::size_t HttpStorage::CountRunningRequests() { return RequestThreads::Instance().CountRunning(); }

}  // namespace stats
