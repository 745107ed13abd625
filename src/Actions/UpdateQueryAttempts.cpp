/*
 * Asks the update service's addresses one at a time, with the untried ones in pvt_urls and the
 * current request in pvt_request. Send consumes the front address and starts the request. Once
 * IsAnswered is true, HasFailed, HttpFailure and Body read the reply from that same helper, so
 * they must run before Release drops it. Judge turns a failure into the next move from its code,
 * its retry flag and the addresses left.
 */
#include "Actions/UpdateQueryAttempts.h"

#include "Actions/ActionGetUpdateInfo.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

constexpr std::int32_t kReleaseWaitMs = 100;

}  // namespace

UpdateQueryAttempts::UpdateQueryAttempts(std::list<String> urls) : pvt_urls(std::move(urls)) {}

UpdateQueryAttempts::~UpdateQueryAttempts() {
  qx::http::http_request_helper::release(std::move(pvt_request), kReleaseWaitMs);
}

// The null test comes first, so this is false before the first Send and after Release.
bool UpdateQueryAttempts::IsAnswered() const { return pvt_request && pvt_request->isIdle(); }

void UpdateQueryAttempts::Send(const UpdateContext& context, bool dynamicContentOnly) {
  // front needs a non-empty list, so HasAddressLeft must hold before the call. The address is
  // consumed even when the start below fails.
  const String base = pvt_urls.front();
  pvt_urls.pop_front();
  if (!dynamicContentOnly) {
    StatisticsCollector::Report([&](StatisticsCollector& c) { c.SetEventsUrl(base.ToUtf8()); });
  }
  const String url = ActionGetUpdateInfo::makeRequestUrl(base, context);
  Log(LOG_INFO, String::Format(L"Send http request. url: \"%s\"", url));
  PageState& posts = PageState::Current();
  posts.SetProgressBar(0, L"", L"");
  posts.SetStatusMsg(ActionText(L"UPDATE_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING, 0);
  pvt_request = std::make_unique<qx::http::http_request_data_helper>();
  const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::answer);
  if (!pvt_request->Start(url.ToUtf8(), qx::http::get, limits.deadline, limits.max_body))
    QX_THROW_USR(L"the update query could not be started");
  if (!dynamicContentOnly) {
    StatisticsCollector::Report([](StatisticsCollector& c) { c.OnUpdateRequest(); });
  }
}

std::string UpdateQueryAttempts::Body() const {
  // A read without a buffer yields the length; the second read fills a string of that size.
  const std::size_t length = pvt_request->read(nullptr, 0, 0);
  std::string bytes(length, '\0');
  if (length != 0) pvt_request->read(bytes.data(), length, 0);
  return bytes;
}

bool UpdateQueryAttempts::HasFailed() const { return pvt_request->getError() != nullptr; }

// Needs HasFailed to be true, because the error is dereferenced for the log line. A code such as
// 404 keeps the general service message and the error status.
std::shared_ptr<UpdateQueryFailure> UpdateQueryAttempts::HttpFailure() const {
  auto failure = std::make_shared<UpdateQueryFailure>();
  failure->message = ActionText(L"UPDATE_ERROR_SERVICE");
  failure->title = ActionText(L"UPDATE_TARGET_SERVICE");
  std::int32_t code = 0;
  pvt_request->getResponseCode(code);
  if (code == 400) {
    failure->message = ActionText(L"UPDATE_ERROR_PATCH_INFO");
  } else if (code == 503) {
    failure->message = ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
    failure->status_type = STATUS_TYPE_WARNING;
  }
  const auto error = pvt_request->getError();
  const String line = String::Format(L"http request failed. what: %s, msg: %s", error->GetName(), error->GetDetail());
  // Send has already removed the address in use, so an empty list means that this was the last
  // attempt.
  if (!pvt_urls.empty()) {
    Log(LOG_WARNING, line);
    return failure;
  }
  Log(LOG_ERROR, line);
  const std::string body = Body();
  if (!body.empty()) Log(LOG_ERROR, String(qx::http::BodyExcerpt(body.c_str()).c_str()));
  return failure;
}

void UpdateQueryAttempts::Release() { pvt_request.reset(); }

UpdateQueryAttempts::Verdict UpdateQueryAttempts::Judge(const UpdateQueryFailure& failure) const {
  if (failure.code == UpdateQueryFailure::CODE_STOP) return VERDICT_STOP;
  if (failure.code == UpdateQueryFailure::CODE_TRY_NEXT && !pvt_urls.empty()) return VERDICT_NEXT;
  // With one address left unasked, a CODE_TRY_NEXT failure gives VERDICT_NEXT; with none left,
  // retry chooses between pending and critical.
  if (failure.code != UpdateQueryFailure::CODE_TRY_NEXT || failure.retry) return VERDICT_PENDING;
  return VERDICT_CRITICAL;
}
