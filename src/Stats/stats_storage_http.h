#pragma once
// The storage that POSTs the XML statistics report to the statistics endpoint, each
// request on a thread of its own. Requests have time-outs, and nobody waits for them
// on the way: a storage that goes leaves its request running, and only the exit waits
// for the requests still running, at most about 4 s, aborting them after 3.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Base/qxString.h"
#include "Http/qxHttpVerb.h"
#include "Stats/IStatisticStorage.h"

namespace stats {

// One storage request, owned by its thread.
struct HttpStorageRequest {
  qx::String url;
  qx::http::INET_VERB verb = qx::http::INET_VERB_POST;
  qx::String body;
  std::vector<qx::String> extraHeaders;
  CURLcode result = CURLE_OK;
  std::uint32_t connectTimeout = 60;
};

class HttpStorage : public IStatisticStorage {
 public:
  // Without a byte for a minute, or after this long in all, a request gives up.
  static constexpr long kTimeoutSeconds = 120;

  explicit HttpStorage(const std::string& url);

  // POSTs the text (UTF-8) to the storage URL.
  void Store(const std::string& text) override;
  // Starts one request with the body; false when the URL is empty. Throws
  // qx::SysException when its thread cannot start.
  bool HttpSend(qx::http::INET_VERB verb, const qx::String& body);

  // The requests of every storage: after BeginShutdown a request still running 3 s
  // later is aborted; FinishShutdown waits for them until the deadline and leaves
  // those that overrun it. True when every one ended.
  static void BeginShutdown();
  static bool FinishShutdown(std::chrono::steady_clock::time_point deadline);
  // Requests started and not yet ended.
  static std::size_t CountRunningRequests();

 private:
  qx::String pvt_url;
};

}  // namespace stats
