/*
 * Runs one HTTP transfer at a time on a worker thread and keeps its outcome for the owner.
 * startThread launches pvt_run, which performs the request with this object as its callback; the
 * callbacks take the helper's lock and pass on to the overridable on... methods. The lock has to
 * be re-entrant, because locked methods call other locked ones. The worker needs that lock to make
 * progress and to finish, so a join that may block is made without holding it.
 */
#include "Http/qxHttpRequestHelper.h"

#include <system_error>
#include <thread>

#include "Http/qxCurlGlobalHolder.h"
#include "Http/qxHttpException.h"
#include "Platform/Errors.h"

namespace qx::http {

// The derived part is already destroyed here, so a subclass whose overrides use its own members
// has to stop the worker in its own destructor.
http_request_helper::~http_request_helper() { stop(true); }

bool http_request_helper::isCanceled(curl_http_request&, std::int32_t) {
  std::lock_guard guard(*this);
  return pvt_stop;
}

bool http_request_helper::sendData(curl_http_request&, std::int32_t, char* buffer, std::size_t capacity,
                                   std::size_t& written) {
  std::lock_guard guard(*this);
  return onSendData(buffer, capacity, written);
}

bool http_request_helper::receiveInfo(curl_http_request&, std::int32_t) {
  std::lock_guard guard(*this);
  return onReceiveInfo();
}

bool http_request_helper::receiveData(curl_http_request&, std::int32_t, const char* data, std::size_t size) {
  std::lock_guard guard(*this);
  return onReceiveData(data, size);
}

bool http_request_helper::onSendData(char*, std::size_t, std::size_t& written) {
  written = 0;
  return true;
}

bool http_request_helper::onReceiveInfo() { return true; }

bool http_request_helper::onReceiveData(const char*, std::size_t) { return true; }

void http_request_helper::onComplete(bool) {}

// 206 is the answer to a Range request, 200 the whole body.
bool http_request_helper::isAcceptedResponse(std::int32_t code) { return code == 200 || code == 206; }

bool http_request_helper::startThread(const http_request_info& info) {
  std::lock_guard guard(*this);
  if (!isIdle()) return false;
  // The error of an earlier transfer must not fail this one.
  pvt_error.reset();
  pvt_stop = false;
  // A stale true here would make isIdle join a worker that is still transferring, and so block.
  pvt_ended = false;
  try {
    // The request is captured by copy, as the caller's object may be gone before the worker reads
    // it. When no thread can be created, pvt_worker stays unjoinable and the helper still counts
    // as idle.
    pvt_worker = boost::thread([this, info] { pvt_run(info); });
  } catch (const boost::thread_resource_error& e) {
    setError(std::make_unique<SysException>(platform::ErrorFromErrno(e.code().value()), QX_SITE));
    return false;
  }
  return true;
}

void http_request_helper::pvt_run(const http_request_info& info) {
  const bool performed = pvt_request.perform(info, this, 0);
  std::lock_guard guard(*this);
  bool success = false;
  // A stored error comes first: replacing it with the transfer's result would lose the reason the
  // callback gave.
  if (pvt_error) {
    // A callback refused the transfer and said why.
  } else if (performed) {
    // getResponseCode leaves this untouched when it fails, so a completed transfer without a
    // readable code counts as 200. A 404 that is not accepted becomes an error although the
    // transfer itself completed.
    std::int32_t code = 200;
    getResponseCode(code);
    if (isAcceptedResponse(code)) {
      success = true;
    } else {
      setError(std::make_unique<http_exception>(String::Format(L"Unexpected http server response code(%d).", code)));
    }
  } else {
    std::string text;
    const CURLcode rc = pvt_request.errorText(text);
    setError(std::make_unique<http_exception>(
        String::Format(L"Inner libCurl error(%d): \"%s\".", static_cast<std::int32_t>(rc), String(text.c_str()))));
  }
  // The order matters: the subclass finishes its work before the helper reports idle, and the
  // wake-up comes after the flag so that an owner it alerts finds isIdle true.
  onComplete(success);
  pvt_ended = true;
  if (pvt_wake) pvt_wake();
}

void http_request_helper::setWake(std::function<void()> wake) {
  std::lock_guard guard(*this);
  pvt_wake = std::move(wake);
}

bool http_request_helper::isIdle() {
  std::lock_guard guard(*this);
  if (!pvt_worker.joinable()) return true;
  // The owner its wake-up sent here finds the worker idle, though it may not have
  // left its thread yet: nothing is left of it but its return.
  if (pvt_ended) {
    // The flag is set under the lock, which this thread now holds, so the worker no longer needs
    // it and the join is short.
    pvt_worker.join();
    return true;
  }
  return pvt_worker.try_join_for(boost::chrono::milliseconds(0));
}

bool http_request_helper::wait(std::int32_t milliseconds) {
  if (isIdle()) return true;
  if (milliseconds < 0) {
    pvt_worker.join();
    return true;
  }
  return pvt_worker.try_join_for(boost::chrono::milliseconds(milliseconds));
}

void http_request_helper::stop(bool wait) {
  {
    std::lock_guard guard(*this);
    pvt_stop = true;
  }
  // Joined after the lock is given up; a worker waiting for it in a callback could otherwise never
  // end.
  if (wait && pvt_worker.joinable()) pvt_worker.join();
}

void http_request_helper::release(std::unique_ptr<http_request_helper> helper, std::int32_t milliseconds) {
  if (!helper) return;
  // The owner may be gone before the worker ends.
  helper->setWake({});
  helper->stop(false);
  // Returning destroys the helper, whose worker has already been joined.
  if (helper->wait(milliseconds)) return;
  // The worker ends at its next progress call; libcurl stays initialised until
  // the helper, and with it the worker, is gone.
  curl_global_holder& holder = curl_global_holder::instance();
  holder.acquire();
  try {
    std::thread([owned = std::move(helper), &holder]() mutable {
      // The reset joins the worker, so it has to come before the holder is released.
      owned.reset();
      holder.release();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the refused task took the helper with it, and
    // destroying it waited for the worker here.
    holder.release();
  }
}

void http_request_helper::setError(std::unique_ptr<Alert> error) {
  std::lock_guard guard(*this);
  pvt_error = std::move(error);
}

std::shared_ptr<Alert> http_request_helper::getError() {
  std::lock_guard guard(*this);
  if (!pvt_error) return {};
  // The clone belongs to the caller and outlives the next startThread, which clears the stored
  // error.
  return std::shared_ptr<Alert>(pvt_error->Clone());
}

bool http_request_helper::getResponseCode(std::int32_t& code) {
  std::lock_guard guard(*this);
  long value = 0;
  if (!pvt_request.getinfo(curl_http_request::response_code, &value)) return false;
  code = static_cast<std::int32_t>(value);
  return true;
}

bool http_request_helper::getContentLength(double& length) {
  std::lock_guard guard(*this);
  return pvt_request.getinfo(curl_http_request::content_length, &length);
}

std::int32_t http_request_helper::getTransferResult(std::string& text) {
  std::lock_guard guard(*this);
  return static_cast<std::int32_t>(pvt_request.errorText(text));
}

bool http_request_helper::endedByTime() {
  std::string text;
  return getTransferResult(text) == CURLE_OPERATION_TIMEDOUT;
}

bool http_request_helper::getServerAddress(std::string& address, std::int32_t& port) {
  std::lock_guard guard(*this);
  const char* ip = nullptr;
  long value = 0;
  if (!pvt_request.getinfo(curl_http_request::server_address, &ip) ||
      !pvt_request.getinfo(curl_http_request::server_port, &value))
    return false;
  address = ip ? ip : "";
  port = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace qx::http
