/*
 * Asks the service addresses for the update information until one gives a usable answer, and notes
 * from it where the check list of the installed version lies. The first Run builds the client and
 * announces its requests; each Run then moves the client on by one step. While stepping, the
 * client calls back: BeforeSend ahead of a request, Failed for one that brought no usable reply,
 * and Judge for one that did. Judge hands the body to pvt_ReadAnswer, whose result decides between
 * ending and trying the next address. What is learnt goes into the shared check state.
 */
#include "Actions/Integrity/IntegrityInfoStep.h"

#include <utility>
#include <vector>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"

using qx::String;

namespace {

// The status line of a reply, as every request of the update logs it.
void LogResponseInfo(std::uint32_t id, const qx::http::UpdateServiceClient::Reply& reply) {
  // Status 0 means that no HTTP status came back, so there is no status line to show.
  if (reply.status == 0) return;
  Log(LOG_INFO, String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f", id,
                               reply.status, 0, reply.contentLength));
}

}  // namespace

// The client exists only while requests are under way, so a null one marks the first turn. It is
// dropped before the result is returned, whichever way the search ended.
StepResult IntegrityInfoStep::Run() {
  if (!pvt_client && !pvt_Begin()) return pvt_state.Fail(UpdateErrorCode::InfoUnavailable);
  const Client::Progress progress = pvt_client->Step(*this);
  if (progress == Client::Progress::Waiting) return StepResult::Continue;
  pvt_client.reset();
  // Only when every address has failed has none given a usable answer.
  if (progress == Client::Progress::Answered) return StepResult::Done;
  return pvt_state.Fail(UpdateErrorCode::InfoUnavailable);
}

// Returns false before a client is made, so Run fails the check on the same turn without sending
// anything.
bool IntegrityInfoStep::pvt_Begin() {
  Log(LOG_INFO, L"Obtain integrity information...");
  if (pvt_state.patchInfoUrls.empty()) {
    Log(pvt_state.InfoFailureLevel(), L"Update service's URL is not specified in configuration file");
    return false;
  }
  std::vector<String> addresses(pvt_state.patchInfoUrls.begin(), pvt_state.patchInfoUrls.end());
  // The lambda keeps a reference to the context inside the check state, so the state must outlive
  // the client.
  pvt_client = std::make_unique<Client>(std::move(addresses),
                                        [&context = pvt_state.context](const String& base) {
                                          return ActionGetUpdateInfo::makeRequestUrl(base, context);
                                        },
                                        Client::Rules{.limits = pvt_state.context.fetch.pacing.transfer});
  // Every request is announced before the first is sent.
  for (const Client::Attempt& attempt : pvt_client->Plan()) {
    Log(LOG_INFO, String(String::Format(L"prepare http request(id = %u):", attempt.number) +
                         String::Format(L" url=\"%s\"", attempt.url)));
  }
  pvt_state.context.Events().Emit(event::IntegrityInfoShown{});
  return true;
}

IntegrityInfoStep::Client::Verdict IntegrityInfoStep::BeforeSend(Client::Attempt& attempt) {
  // The events go to the service asked last, as the update query's do.
  pvt_state.context.Events().Emit(event::IntegrityInfoAddress{attempt.address});
  return Client::Verdict::Use;
}

// A request that could not be started has no status or body, so only its send error is logged. For
// one that was started, the response line comes first, then the body of an error reply if there is
// one, then the two failure lines.
void IntegrityInfoStep::Failed(const Client::Attempt& attempt, const Client::Reply& reply) {
  const std::uint32_t id = attempt.number;
  if (!reply.started) {
    integrity::LogRequestFailure(pvt_state.InfoFailureLevel(),
                                 id, qx::http_request_send_error(id, attempt.url.c_str(), qx::http::INET_VERB_GET));
    return;
  }
  LogResponseInfo(id, reply);
  if (reply.status != 200 && !reply.body.empty()) {
    Log(LOG_WARNING, String(qx::http::ErrorBodyLine(reply.body).c_str()));
  }
  const qx::http_request_error error(id, attempt.url.c_str(), qx::http::INET_VERB_GET, reply.transferCode,
                                     String(reply.transferText.c_str()).c_str(), reply.status);
  integrity::LogRequestFailure(pvt_state.InfoFailureLevel(), id, error);
}

// SUCCESS in the log is about the transfer alone. The body may still turn out unusable, and then
// TryNext sends the client on to the next address.
IntegrityInfoStep::Client::Verdict IntegrityInfoStep::Judge(const Client::Attempt& attempt, const Client::Reply& reply) {
  const std::uint32_t id = attempt.number;
  LogResponseInfo(id, reply);
  // Only its name and detail are logged: the address and the verb.
  const qx::http_request_complete_alert complete(id, attempt.url.c_str(), qx::http::INET_VERB_GET, L"", 0,
                                                 static_cast<std::uint32_t>(reply.body.size()));
  Log(LOG_INFO, String::Format(L"%s: %s", complete.GetName(), complete.GetDetail()));
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  return pvt_ReadAnswer(reply.body) ? Client::Verdict::Use : Client::Verdict::TryNext;
}

bool IntegrityInfoStep::pvt_ReadAnswer(const std::string& bytes) {
  const std::int32_t level = pvt_state.InfoFailureLevel();
  // An empty answer is no answer: the check could not learn where its lists are.
  const String text(bytes.c_str());
  const UpdateContext& context = pvt_state.context;
  const auto info = bytes.empty() ? std::nullopt
                                  : ActionGetUpdateInfo::parseUpdateInfo(text, false, context.transport, context.chain);
  // The news event, the privatePtp flag and the report all come after this test, so a rejected
  // answer leaves none of them behind for the next address to contradict.
  if (!info || info->reference_repository.empty()) {
    Log(level, String::Format(L"invalid XML data: \r\nxml:\r\n%s", String(qx::http::BodyExcerpt(bytes).c_str())));
    return false;
  }
  if (!info->dynamic_content.empty()) pvt_state.context.Events().Emit(event::NewsFound{info->dynamic_content});
  // Only the last archive decides. When the answer lists no archives, the flag keeps the value it
  // had.
  if (!info->archives.empty()) pvt_state.privatePtp = info->archives.back()->IsPrivatePtpEnabled();

  const String& part = pvt_state.part;
  // The language is added for language parts only. With repository "R/", part "text", version "12"
  // and language "en", the address becomes "R/altv_12_text_en"; for a part that is no language
  // part it ends at "_text". No separator is put after the repository, so its text has to bring
  // one.
  String tag = part;
  if (pvt_state.context.IsLanguagePart(part))
    tag += String::Format(L"_%s", pvt_state.context.lang);
  const String base = String::Format(L"%s%s_%s_%s", info->reference_repository, L"altv",
                                     pvt_state.context.Live().InstalledVersion(part), tag);
  Log(LOG_INFO, String::Format(L"Adding integrity repot: %s", base));
  pvt_state.reports.push_back(IntegrityReport{base, std::nullopt});
  return true;
}
