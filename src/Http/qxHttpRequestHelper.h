#pragma once
// The asynchronous HTTP client of the update: each transfer runs on a worker
// thread of the helper's own; the owner holds the helper in a std::unique_ptr,
// looks at isIdle (polling it, or when the helper's wake-up says the transfer has
// ended), reads the outcome and drops the helper, or hands a busy one to release.
// Failures are kept as the first error of the transfer, never thrown to the owner.
#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/qxAlert.h"
#include "Http/qxCurlHttpRequest.h"
#include "Http/qxHttpLockable.h"

namespace qx::http {

class http_request_helper : public http_request_callback, public http_lockable {
 public:
  // The transfers keep the low-speed rule of the given limits.
  explicit http_request_helper(const transfer_limits& limits = {}) : pvt_request(limits) {}
  virtual ~http_request_helper();

  bool isCanceled(curl_http_request& request, std::int32_t user) override;
  bool sendData(curl_http_request& request, std::int32_t user, char* buffer, std::size_t capacity,
                std::size_t& written) override;
  bool receiveInfo(curl_http_request& request, std::int32_t user) override;
  bool receiveData(curl_http_request& request, std::int32_t user, const char* data, std::size_t size) override;

  // Before start: called on the worker's thread, under the helper's lock, once its
  // transfer has ended and isIdle says so. A released helper calls it no more.
  void setWake(std::function<void()> wake);
  // True when no worker runs (none was started, or it has ended).
  bool isIdle();
  // Waits for the worker: a negative time waits without limit. True when idle.
  bool wait(std::int32_t milliseconds);
  // Asks the transfer to end at its next progress callback; with wait set,
  // joins the worker.
  void stop(bool wait);
  // Gives up a helper that may still be busy: stops it, waits up to the given
  // time, and destroys it now or, when the worker is still running, on a thread
  // of its own that takes it over.
  static void release(std::unique_ptr<http_request_helper> helper, std::int32_t milliseconds);

  // A copy of the stored error; empty when the transfer succeeded.
  std::shared_ptr<Alert> getError();
  bool getResponseCode(std::int32_t& code);
  bool getContentLength(double& length);
  bool getServerAddress(std::string& address, std::int32_t& port);
  // The transfer layer's result code of the last transfer and its text (which
  // limit ended a transfer that ran out of time).
  std::int32_t getTransferResult(std::string& text);
  // The last transfer ended by one of its time limits: too slow for its low-speed
  // time, or past its deadline.
  bool endedByTime();

 protected:
  bool startThread(const http_request_info& info);
  void setError(std::unique_ptr<Alert> error);
  bool hasError() const { return pvt_error != nullptr; }
  curl_http_request& curlRequest() { return pvt_request; }

  virtual bool onSendData(char* buffer, std::size_t capacity, std::size_t& written);
  virtual bool onReceiveInfo();
  virtual bool onReceiveData(const char* data, std::size_t size);
  virtual void onComplete(bool success);
  // The status codes that count as success once a transfer has completed.
  virtual bool isAcceptedResponse(std::int32_t code);

 private:
  void pvt_run(const http_request_info& info);

  boost::thread pvt_worker;
  curl_http_request pvt_request;
  bool pvt_stop = false;
  std::unique_ptr<Alert> pvt_error;
  std::function<void()> pvt_wake;
  // The worker has run its last under the lock: what is left of it is its exit.
  std::atomic<bool> pvt_ended{false};
};

}  // namespace qx::http
