#pragma once
// The one place where the program's HTTP clients meet libcurl: an owned easy
// handle and header list, every option set in one function, and the events of a
// transfer handed to std::function hooks. The request helpers, the threaded
// request and the statistics senders each describe their transfer with
// transfer_options and run it here.
//
// Every transfer speaks http or https only, after redirects too: addresses come
// from the update service's answers, check lists and news, and must reach
// neither other protocols nor local files.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx::http {

// What one transfer asks for.
struct transfer_options {
  enum method_kind : std::int32_t {
    method_get = 0,
    method_post = 1,       // post_body as a form POST; a plain GET when it is empty
    method_upload = 2,     // a streamed upload pulled from the send hook
    method_head = 3,       // the headers only
    method_head_text = 4,  // the headers only, their text handed to the receive hook
  };

  std::string url;
  method_kind method = method_get;
  std::string post_body;
  std::vector<std::string> headers;  // complete header lines, sent in this order
  std::string user_agent;
  long connect_timeout = 60;        // seconds
  long low_speed_time = 0;          // seconds below the floor that end the transfer; 0 for no such rule
  long low_speed_limit = 1;         // the floor of that rule, in bytes per second
  long timeout = 0;                 // seconds for the whole transfer; 0 for none
  std::int64_t max_recv_speed = 0;  // bytes per second; 0 for no limit
  std::int64_t max_body = 0;        // bytes the reply may bring; 0 for no limit
  long buffer_size = 0;             // receive buffer in bytes; 0 for libcurl's own
};

// The hooks of one transfer, called on the thread that runs it. An empty hook
// accepts and, for receive, discards.
struct transfer_events {
  std::function<bool()> canceled;                                                        // true ends the transfer
  std::function<bool(const char* data, std::size_t size)> receive;                      // false ends it
  std::function<bool(char* buffer, std::size_t capacity, std::size_t& written)> send;  // false ends the upload
};

class curl_transfer {
 public:
  curl_transfer();
  ~curl_transfer();
  curl_transfer(const curl_transfer&) = delete;
  curl_transfer& operator=(const curl_transfer&) = delete;

  // A fresh handle with every option set. CURLE_OK, or why the transfer cannot
  // run (libcurl not initialised, no handle, an option refused).
  CURLcode prepare(const transfer_options& options, transfer_events events);
  // Runs the prepared transfer to its end on the calling thread. A reply that
  // announces or brings more than max_body ends with CURLE_FILESIZE_EXCEEDED.
  CURLcode run();
  // Which of its time limits ended a transfer that ran out of time
  // (CURLE_OPERATION_TIMEDOUT); none for any other end.
  enum class time_limit { none, deadline, low_speed };
  time_limit expired_limit() const { return pvt_expired; }
  // The start of the error text of such a transfer: that its deadline (given in
  // seconds) passed, or that it was too slow; empty for any other end.
  std::string expired_limit_text() const;
  // Frees the handle and the header list.
  void reset();

  // A property of the prepared or finished transfer, of the type libcurl gives
  // it (long, curl_off_t, const char*); false without a handle or when libcurl
  // does not know it.
  template <typename T>
  bool info(CURLINFO what, T& value) const {
    return pvt_handle && curl_easy_getinfo(pvt_handle.get(), what, &value) == CURLE_OK;
  }
  // The value of a response header (of the last request of a redirect chain).
  bool header(const char* name, std::string& value) const;

 private:
  struct handle_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct list_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  CURLcode pvt_configure(const transfer_options& options);
  static int pvt_onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static std::size_t pvt_onWrite(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t pvt_onRead(char* buffer, std::size_t size, std::size_t count, void* self);

  std::unique_ptr<CURL, handle_deleter> pvt_handle;
  std::unique_ptr<curl_slist, list_deleter> pvt_headers;
  transfer_events pvt_events;
  std::int64_t pvt_maxBody = 0;
  std::int64_t pvt_received = 0;
  bool pvt_overLimit = false;
  long pvt_deadline = 0;
  long pvt_lowSpeedTime = 0;
  long pvt_lowSpeedLimit = 1;
  time_limit pvt_expired = time_limit::none;
};

}  // namespace qx::http
