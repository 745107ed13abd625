#include "Activities/ActivityCheckUpdates.h"

#include <mutex>
#include <string>
#include <string_view>

#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/LauncherControl.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/CheckUpdatesExitCode.h"
#include "Http/qxBodyExcerpt.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestInfo.h"
#include "Platform/Text.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

constexpr std::int32_t kReleaseWaitMs = 100;

std::string ReadBody(qx::http::http_request_data_helper& request) {
  const std::size_t length = request.read(nullptr, 0, 0);
  std::string bytes(length, '\0');
  if (length != 0) bytes.resize(request.read(bytes.data(), length, 0));
  return bytes;
}

}  // namespace

ActivityCheckUpdates::ActivityCheckUpdates() : exitCode(LAUNCHER_MODE_CHECK_UPDATES, EXIT_REASON_OPERATION_CANCELED) {
  exitCode.SetResult(kResultInterrupted);
  context = UpdateContext::FromPreferences();
  urls = context.serviceUrls;
}

ActivityCheckUpdates::~ActivityCheckUpdates() { ReleaseRequest(); }

std::uint32_t ActivityCheckUpdates::InterruptedWord() {
  ExitCode word(LAUNCHER_MODE_CHECK_UPDATES, EXIT_REASON_OPERATION_CANCELED);
  word.SetResult(kResultInterrupted);
  return word.Word();
}

bool ActivityCheckUpdates::OnStart() {
  Log(LOG_INFO, L"Start background checking updates...");
  return true;
}

bool ActivityCheckUpdates::StartNextRequest() {
  if (urls.empty()) return false;
  request = std::make_unique<qx::http::http_request_data_helper>();
  const String base = urls.front();
  urls.pop_front();
  context.installId = StatisticsCollector::Instance().GetInstallationId();
  const String url = ActionGetUpdateInfo::makeRequestUrl(base, context);
  Log(LOG_INFO, String::Format(L"send http request. url: \"%s\"", url));
  // The answer the update query asks for, with the same cap and deadline.
  const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::answer);
  if (!request->Start(url.ToUtf8(), qx::http::get, limits.deadline, limits.max_body)) return false;
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnUpdateRequest(); });
  return true;
}

bool ActivityCheckUpdates::Step() {
  if (!request) {
    if (StartNextRequest()) return false;
    exitCode.SetResult(kResultFailed);
    return true;
  }
  if (!request->isIdle()) return false;
  String text;
  bool found = false;
  const Handled handled = HandleResponse(text, found);
  if (handled == HANDLED_ANSWER) {
    Log(LOG_INFO, text);
    exitCode.SetResult(found ? kResultUpdatesExist : kResultUpToDate);
    return true;
  }
  if (!urls.empty()) return false;
  Log(LOG_ERROR, text);
  exitCode.SetResult(kResultFailed);
  return true;
}

ActivityCheckUpdates::Handled ActivityCheckUpdates::HandleResponse(String& text, bool& found) {
  text.clear();
  const auto error = request->getError();
  const std::string body = ReadBody(*request);
  request.reset();
  if (error) {
    text = String::Format(L"http request failed. what: %s, msg: %s ", error->GetName(), error->GetDetail());
    if (urls.empty() && !body.empty()) {
      text += String(L"response: ") + String(qx::http::BodyExcerpt(body.c_str()).c_str());
    }
    return HANDLED_FAILURE;
  }
  if (body.empty()) return HANDLED_FAILURE;
  try {
    found = pvt_checkResponseContainsUpdates(body.data(), body.size(), context);
    text = String(L"Request complete. ") + (found ? L"Updates exist." : L"Target is up to date.");
    return HANDLED_ANSWER;
  } catch (const qx::Exception& e) {
    text = String::Format(L"Error while parsing US response. %s", e.GetDetail());
  } catch (...) {
    text = L"Error while parsing US response. Unexpected exception occurred";
  }
  return HANDLED_FAILURE;
}

bool ActivityCheckUpdates::pvt_checkResponseContainsUpdates(const char* bytes, std::size_t count,
                                                            const UpdateContext& context) {
  const String text(qx::platform::FromUtf8(std::string_view(bytes, count)));
  const auto answer = ActionGetUpdateInfo::parseUpdateInfo(text, false);
  // Well-formed markup that is no update answer (a proxy's HTML page) names no
  // target: it is refused like unreadable text, not taken for "updates exist".
  if (!answer || answer->target.empty()) {
    const String excerpt(qx::platform::FromUtf8(qx::http::BodyExcerpt(std::string_view(bytes, count))));
    throw qx::UsrException(String::Format(L"Data string: %s", excerpt).c_str(), L"src/Activities/ActivityCheckUpdates",
                           __LINE__, L"ActivityCheckUpdates::pvt_checkResponseContainsUpdates");
  }
  // An answer the update would refuse (another version's, one that contradicts
  // itself) says nothing of this game's updates: it is as unreadable.
  if (const auto refusal = ActionGetUpdateInfo::refuseAnswer(*answer, context)) {
    throw qx::UsrException(refusal->text.c_str(), L"src/Activities/ActivityCheckUpdates", __LINE__,
                           L"ActivityCheckUpdates::pvt_checkResponseContainsUpdates");
  }
  return !answer->IsUpToDate();
}

void ActivityCheckUpdates::OnFinish(bool stopped) {
  if (!stopped) exitCode.SetReason(EXIT_REASON_OPERATION_FINISHED);
  Log(LOG_INFO, String::Format(L"Finish background checking updates: %s", CheckUpdatesExitCode::Describe(exitCode.Word())));
  LauncherControl::Current().CloseLauncher(exitCode.Word());
  ReleaseRequest();
}

void ActivityCheckUpdates::ReleaseRequest() {
  qx::http::http_request_helper::release(std::move(request), kReleaseWaitMs);
  urls.clear();
}
