#pragma once
// qx::http::Request: one HTTP request on a thread of its own, reported through
// a plain callback; and the URL escaping helpers.
#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/qxString.h"
#include "Http/qxCurlTransfer.h"
#include "Http/qxHttpVerb.h"

namespace qx::http {

class Request {
 public:
  // Called on the request's thread; GetState tells why. 0 aborts the transfer.
  using Callback = std::function<std::int32_t(Request& request, const void* data, std::size_t size)>;

  enum STATE : std::int32_t {
    STATE_CREATED = 0,
    STATE_RESPONSE_INFO = 4,  // the status is known, no body byte has come yet
    STATE_RECEIVING = 5,      // a piece of the body
    STATE_FINISHED = 6,       // the last call, also after a failure
  };

  explicit Request(std::int32_t id);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  void AddHeader(const String& line);
  void SetMaxRecvSpeed(std::int64_t bytesPerSecond);
  // Bounds the reply: at most maxBody bytes (0 for any number) within seconds
  // (0 for no limit). Past either the transfer fails (results 63 and 28).
  void SetLimits(std::int64_t maxBody, std::int32_t seconds);
  // Starts the transfer; false for an empty URL, or when it was sent before.
  bool Send(const String& url, INET_VERB verb, Callback callback);
  // No further callbacks; ends the transfer and waits for its thread.
  void Stop();

  std::int32_t GetId() const { return pvt_id; }
  std::int32_t GetState() const { return pvt_state.load(); }
  std::int64_t GetSecondsSinceActivity() const;
  std::int32_t GetResponseCode() const { return pvt_responseCode; }
  // 0 when the reply announced no length.
  std::int64_t GetContentLength() const { return pvt_contentLength; }
  CURLcode GetResult() const { return pvt_result; }
  // libcurl's text for the result, after the time limit that ended the transfer if one did.
  String GetErrorText() const;
  void GetTransferInfo(String& serverAddress, std::int64_t& duration, std::int64_t& received) const;

 private:
  bool pvt_onWrite(const char* data, std::size_t size);
  void pvt_run();
  void pvt_readResponseInfo();
  // Calls the callback unless Stop has cleared it; -1 when there is none.
  std::int32_t pvt_call(const void* data, std::size_t size);
  void pvt_touch();
  void pvt_join();

  std::int32_t pvt_id;
  curl_transfer pvt_transfer;
  String pvt_url;
  INET_VERB pvt_verb = INET_VERB_POST;
  std::map<String, String> pvt_parameters;
  std::vector<String> pvt_extraHeaders;
  std::int32_t pvt_connectTimeout = 60;
  std::mutex pvt_callbackLock;
  Callback pvt_callback;
  std::atomic<std::int32_t> pvt_state{STATE_CREATED};
  std::int32_t pvt_responseCode = 0;
  std::int64_t pvt_contentLength = 0;
  CURLcode pvt_result = CURLE_OK;
  std::string pvt_limitText;
  std::atomic<std::int32_t> pvt_abort{0};
  mutable std::mutex pvt_activityLock;
  std::int64_t pvt_lastActivity;
  std::thread pvt_thread;
  std::int64_t pvt_received = 0;
  std::int64_t pvt_startTime;
  std::int64_t pvt_endTime;
  String pvt_serverAddress;
  std::int64_t pvt_maxRecvSpeed = 0;
  std::int64_t pvt_maxBody = 0;
  std::int32_t pvt_timeout = 0;
};

// Keeps digits, ASCII letters and ~ ! * ( ) '; every other byte becomes %xx (lower case).
std::string url_escape(const std::string& text);
// The same over the text's UTF-8 form.
String url_escape_utf8(const String& text);
// Decodes %xx escapes and reads the bytes, up to the first NUL, as UTF-8. False,
// with the output untouched, when the decoded text with its terminator would
// not fit in 2048 bytes.
bool url_unescape_utf8(const std::string& text, String& decoded);
// The byte of two hexadecimal digits at text[at]; false when they are not two digits.
bool ReadHexByte(std::string_view text, std::size_t at, char& byte);

}  // namespace qx::http
