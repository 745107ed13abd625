#include "Actions/Fetch/ActionHttpRequests.h"

#include <algorithm>

#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"

namespace {

constexpr std::size_t kDefaultBodyRoom = 1024;
constexpr std::size_t kMaxInitialBodyRoom = 16 * 1024 * 1024;

}  // namespace

ActionHttpRequests::ActionHttpRequests(const qx::String& name, const qx::http::transfer_limits& limits)
    : Action(name), pvt_limits(limits) {}

ActionHttpRequests::~ActionHttpRequests() { DestroyRequests(); }

std::uint32_t ActionHttpRequests::CreateRequest(const qx::String& url, qx::http::INET_VERB verb,
                                                qx::http::fetch_kind kind) {
  auto info = std::make_unique<REQUEST_INFO>();
  info->id = pvt_nextId++;
  info->url = url;
  info->verb = verb;
  info->request = std::make_unique<qx::http::Request>(static_cast<std::int32_t>(info->id));
  info->request->SetMaxRecvSpeed(pvt_speedLimit);
  const qx::http::fetch_limits limits = qx::http::limits_of(kind, pvt_limits);
  info->request->SetLimits(limits.max_body, limits.deadline);
  const std::uint32_t id = info->id;
  pvt_requests.emplace(id, std::move(info));
  return id;
}

void ActionHttpRequests::DestroyRequests() {
  // Stopping a request waits for a hook in progress, lets no other run, aborts its
  // transfer and waits for its thread; only then is it deleted (a hook may still be
  // reading its request while the owner lets it go).
  for (auto& [id, info] : pvt_requests) {
    if (info->request) info->request->Stop();
  }
  for (auto& [id, info] : pvt_requests) info->request.reset();
}

void ActionHttpRequests::OnRun() {
  // Requests start in id order, so every running one comes before the waiting ones.
  std::size_t busy = 0;
  for (auto& [id, infoPointer] : pvt_requests) {
    REQUEST_INFO& info = *infoPointer;
    RequestState state = info.state.load();
    if (state == RequestState::Waiting) {
      // The later ones wait for a free place on a later step.
      if (busy >= pvt_parallel) return;
      if (!pvt_Start(info)) continue;
      state = info.state.load();
    }
    if (state == RequestState::Running) {
      if (info.request->GetSecondsSinceActivity() >= kIdleTimeoutSeconds) {
        info.request->Stop();
        PostAlert(qx::http_request_timeout(id, info.url, info.verb));
        info.state.store(RequestState::Reported);
      }
      // A request timed out here keeps its place until the next step.
      ++busy;
      continue;
    }
    if (state == RequestState::Ended) Report(info);
  }
  if (busy == 0) SetFinished();
}

std::optional<std::chrono::steady_clock::time_point> ActionHttpRequests::NextDue() const {
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> due;
  std::size_t running = 0;
  bool waiting = false;
  for (const auto& [id, info] : pvt_requests) {
    switch (info->state.load()) {
      case RequestState::Reported:
        continue;
      case RequestState::Ended:
        return now;
      case RequestState::Waiting:
        waiting = true;
        continue;
      case RequestState::Running:
        break;
    }
    ++running;
    // Whole seconds: the idle time is due within the second it is reached.
    const std::int64_t idle = std::max<std::int64_t>(kIdleTimeoutSeconds - info->request->GetSecondsSinceActivity(), 1);
    const auto at = now + std::chrono::seconds(idle);
    if (!due || at < *due) due = at;
  }
  // A waiting request starts as soon as it has a place.
  if (waiting && running < pvt_parallel) return now;
  return due;
}

bool ActionHttpRequests::pvt_Start(REQUEST_INFO& info) {
  // Running before the transfer starts: its end may come before Send returns.
  info.state.store(RequestState::Running);
  bool sent = false;
  try {
    sent = info.request &&
           info.request->Send(info.url, info.verb, [this, &info](qx::http::Request& request, const void* data,
                                                                 std::size_t size) {
             return TransferCallback(info, request, data, size);
           });
  } catch (...) {
    info.state.store(RequestState::Waiting);
    throw;
  }
  if (sent) return true;
  PostAlert(qx::http_request_send_error(info.id, info.url, info.verb));
  info.state.store(RequestState::Reported);
  return false;
}

void ActionHttpRequests::Report(REQUEST_INFO& info) {
  const qx::http::Request& request = *info.request;
  const std::int32_t status = request.GetResponseCode();
  const std::int32_t error = static_cast<std::int32_t>(request.GetResult());
  if (error != 0 || (status != 200 && status != 0)) {
    PostAlert(qx::http_request_error(info.id, info.url, info.verb, error, request.GetErrorText(), status));
    if (!info.errorBody.empty()) {
      const std::string text = qx::http::ErrorBodyLine(std::string_view(info.errorBody.data(), info.errorBody.size()));
      Log(LOG_WARNING, qx::String(text.c_str()));
    }
  } else {
    qx::String server;
    std::int64_t duration = 0;
    std::int64_t received = 0;
    request.GetTransferInfo(server, duration, received);
    PostAlert(qx::http_request_complete_alert(info.id, info.url, info.verb, server, duration,
                                              static_cast<std::uint32_t>(received)));
  }
  info.state.store(RequestState::Reported);
}

bool ActionHttpRequests::OnResponseInfo(REQUEST_INFO&) { return true; }

bool ActionHttpRequests::OnReceiveData(REQUEST_INFO&, const char*, std::size_t) { return true; }

void ActionHttpRequests::OnComplete(REQUEST_INFO&) {}

std::size_t ActionHttpRequests::InitialBodyRoom(std::int64_t contentLength) {
  if (contentLength <= 0) return kDefaultBodyRoom;
  return static_cast<std::size_t>(std::min<std::int64_t>(contentLength, kMaxInitialBodyRoom));
}

void ActionHttpRequests::AppendBody(std::vector<char>& body, const char* data, std::size_t size) {
  // Doubling: a body without a length, growing by a step per piece, would be
  // copied whole once per piece.
  if (body.capacity() - body.size() < size)
    body.reserve(std::max(body.size() + size + kDefaultBodyRoom, 2 * body.capacity()));
  body.insert(body.end(), data, data + size);
}

std::int32_t ActionHttpRequests::TransferCallback(REQUEST_INFO& info, qx::http::Request& request, const void* data,
                                                  std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  switch (request.GetState()) {
    case qx::http::Request::STATE_RESPONSE_INFO:
      Log(LOG_INFO, qx::String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f",
                                       info.id, request.GetResponseCode(), static_cast<std::int32_t>(request.GetResult()),
                                       static_cast<double>(request.GetContentLength())));
      if (request.GetResponseCode() == 200) return OnResponseInfo(info) ? 1 : 0;
      info.errorBody.clear();
      info.errorBody.reserve(std::min(InitialBodyRoom(request.GetContentLength()), qx::http::kBodyExcerptBytes));
      return 1;
    case qx::http::Request::STATE_RECEIVING:
      if (request.GetResponseCode() == 200 || !bytes || size == 0) return OnReceiveData(info, bytes, size) ? 1 : 0;
      {
        // Only the beginning is logged: the rest of a refusal is not worth reading.
        const std::size_t room = qx::http::kBodyExcerptBytes - info.errorBody.size();
        AppendBody(info.errorBody, bytes, std::min(size, room));
        return size <= room ? 1 : 0;
      }
    case qx::http::Request::STATE_FINISHED:
      OnComplete(info);
      info.state.store(RequestState::Ended);
      // Its result is told on the owner's next step.
      WakeOwner();
      return 1;
    default:
      return 1;
  }
}
