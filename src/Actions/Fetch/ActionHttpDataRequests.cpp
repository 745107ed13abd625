/*
 * Collects each response body in a record with the same id as its request. The base class drives
 * the transfers and calls the two hooks here, which reset the body at the response info and append
 * each piece.
 */
#include "Actions/Fetch/ActionHttpDataRequests.h"

ActionHttpDataRequests::ActionHttpDataRequests(const qx::String& name, const qx::http::transfer_limits& limits)
    : ActionHttpRequests(name, limits) {}

// Requests must stop here, while the records and overrides their hooks use still exist; the base
// destructor would be too late.
ActionHttpDataRequests::~ActionHttpDataRequests() { DestroyRequests(); }

std::uint32_t ActionHttpDataRequests::AddRequest(const qx::String& url, qx::http::INET_VERB verb,
                                                 qx::http::fetch_kind kind) {
  const std::uint32_t id = CreateRequest(url, verb, kind);
  auto data = std::make_unique<DATA_INFO>();
  data->id = id;
  std::lock_guard guard(pvt_lock);
  pvt_data.emplace(id, std::move(data));
  return id;
}

// The pointer outlives the lock because records sit on the heap and are not erased before
// destruction; the lock does not cover the body.
ActionHttpDataRequests::DATA_INFO* ActionHttpDataRequests::Find(std::uint32_t id) const {
  std::lock_guard guard(pvt_lock);
  const auto it = pvt_data.find(id);
  return it == pvt_data.end() ? nullptr : it->second.get();
}

const char* ActionHttpDataRequests::GetData(std::uint32_t id) const {
  const DATA_INFO* data = Find(id);
  return data && !data->body.empty() ? data->body.data() : nullptr;
}

std::uint32_t ActionHttpDataRequests::GetDataSize(std::uint32_t id) const {
  const DATA_INFO* data = Find(id);
  return data ? static_cast<std::uint32_t>(data->body.size()) : 0;
}

bool ActionHttpDataRequests::OnResponseInfo(REQUEST_INFO& info) {
  DATA_INFO* data = Find(info.id);
  if (!data) return false;
  data->body.clear();
  // Only a reservation: 1024 bytes without a positive length, at most 16 MiB however long the
  // announced body.
  data->body.reserve(InitialBodyRoom(info.request->GetContentLength()));
  return true;
}

bool ActionHttpDataRequests::OnReceiveData(REQUEST_INFO& info, const char* bytes, std::size_t size) {
  if (!bytes || size == 0) return true;
  DATA_INFO* data = Find(info.id);
  if (!data) return false;
  AppendBody(data->body, bytes, size);
  return true;
}
