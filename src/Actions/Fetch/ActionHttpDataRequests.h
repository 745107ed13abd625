#pragma once
// HTTP requests whose response bodies stay in memory for the owner to read once
// the request's result alert has come.
#include <map>
#include <memory>
#include <mutex>

#include "Actions/Fetch/ActionHttpRequests.h"

class ActionHttpDataRequests final : public ActionHttpRequests {
 public:
  struct DATA_INFO {
    std::uint32_t id = 0;
    std::vector<char> body;
  };

  ActionHttpDataRequests(const qx::String& name, const qx::http::transfer_limits& limits);
  ~ActionHttpDataRequests() override;

  // Adds a request for a body of the given kind, capped and given a deadline by
  // it, and answers its id.
  std::uint32_t AddRequest(const qx::String& url, qx::http::INET_VERB verb, qx::http::fetch_kind kind);
  // The body of a request answered with 200; null and 0 for an unknown id, an
  // empty body and a response of another status.
  const char* GetData(std::uint32_t id) const;
  std::uint32_t GetDataSize(std::uint32_t id) const;

 private:
  bool OnResponseInfo(REQUEST_INFO& info) override;
  bool OnReceiveData(REQUEST_INFO& info, const char* data, std::size_t size) override;
  DATA_INFO* Find(std::uint32_t id) const;

  // Guards the map itself: the owner adds while a transfer looks its record up.
  mutable std::mutex pvt_lock;
  std::map<std::uint32_t, std::unique_ptr<DATA_INFO>> pvt_data;
};
