/*
 * Asks every configured service address for its update information and turns the first usable
 * answer into the base address of one check list. The first call of Run sends the requests; that
 * call and each later one read the alerts that have come in, and the body of a completed request
 * goes to pvt_ReadAnswer. What the answer tells is kept in the shared check state for the steps
 * that follow, above all the new entry in reports.
 */
#include "Actions/IntegrityInfoStep.h"

#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Config/qxContent.h"
#include "Http/qxBodyExcerpt.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

StepResult IntegrityInfoStep::Run() {
  if (!pvt_requests && !pvt_Begin()) return pvt_state.Fail(L"INTEGRITY_ERROR_INFO");
  const std::int32_t level = pvt_state.InfoFailureLevel();
  ActionHttpDataRequests& requests = *pvt_requests;
  requests.Run();
  bool done = false;
  while (!done) {
    const std::unique_ptr<qx::Alert> alert = requests.PopAlert();
    if (!alert) break;
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    if (alert->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      Log(LOG_INFO, String::Format(L"%s: %s", alert->GetName(), alert->GetDetail()));
      if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
        Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
        // An unusable answer leaves done false, so the loop goes on to the next alert and another
        // address can still bring a good one.
        done = pvt_ReadAnswer(requests.GetData(id), requests.GetDataSize(id));
      }
    } else if (alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      integrity::LogRequestFailure(level, id, *alert);
    }
  }
  // Only when every request has ended, and its alerts are read, has none given a usable answer.
  StepResult result = done ? StepResult::Done : StepResult::Continue;
  if (!done && requests.IsFinished()) result = pvt_state.Fail(L"INTEGRITY_ERROR_INFO");
  // Once one answer is usable, the requests still on their way are dropped with the rest.
  if (done || requests.IsFinished()) pvt_requests.reset();
  return result;
}

bool IntegrityInfoStep::pvt_Begin() {
  Log(LOG_INFO, L"Obtain integrity information...");
  if (pvt_state.patchInfoUrls.empty()) {
    Log(pvt_state.InfoFailureLevel(), L"Update service's URL is not specified in configuration file");
    return false;
  }
  pvt_requests = std::make_unique<ActionHttpDataRequests>(pvt_state.part);
  for (const String& base : pvt_state.patchInfoUrls) {
    StatisticsCollector::Report([&](StatisticsCollector& c) { c.SetEventsUrl(base.ToUtf8()); });
    const String url = ActionGetUpdateInfo::makeRequestUrl(base, pvt_state.context);
    const std::uint32_t id = pvt_requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::answer);
    Log(LOG_INFO, String(String::Format(L"prepare http request(id = %u):", id) + String::Format(L" url=\"%s\"", url)));
  }
  pvt_state.PostStartStatus(L"INTEGRITY_TARGET_STATE_GET_INFO");
  return true;
}

bool IntegrityInfoStep::pvt_ReadAnswer(const char* body, std::uint32_t size) {
  const std::int32_t level = pvt_state.InfoFailureLevel();
  // An empty answer is no answer: the check could not learn where its lists are.
  const std::string bytes = body != nullptr ? std::string(body, size) : std::string();
  // Built from a C string, so the parser sees nothing after a zero byte in the body.
  const String text(bytes.c_str());
  const UpdateContext& context = pvt_state.context;
  const auto info = bytes.empty() ? std::nullopt
                                  : ActionGetUpdateInfo::parseUpdateInfo(text, false, context.transport, context.chain);
  if (!info || info->reference_repository.empty()) {
    Log(level, String::Format(L"invalid XML data: \r\nxml:\r\n%s", String(qx::http::BodyExcerpt(bytes).c_str())));
    return false;
  }
  if (!info->dynamic_content.empty()) PageState::Current().SetDynCont(info->dynamic_content);
  // The last archive alone decides; without archives the flag keeps its value. IntegritySourceStep
  // builds its fetch chain from it.
  if (!info->archives.empty()) pvt_state.privatePtp = info->archives.back()->IsPrivatePtpEnabled();

  const String& part = pvt_state.part;
  String tag = part;
  if (qx::Content::IsLangDependentPart(part))
    tag += String::Format(L"_%s", pvt_state.context.lang);
  // Nothing is put between the repository and the file name, so the repository has to bring its
  // own closing slash: "repo/" with version "1.2", part "client" and language "EN" gives
  // "repo/altv_1.2_client_EN". A part that does not depend on the language ends at "client".
  const String base = String::Format(L"%s%s_%s_%s", info->reference_repository, L"altv",
                                     pvt_state.context.VersionNow(part), tag);
  Log(LOG_INFO, String::Format(L"Adding integrity repot: %s", base));
  pvt_state.reports.push_back(IntegrityReport{base, std::nullopt});
  return true;
}
