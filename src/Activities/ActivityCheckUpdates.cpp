/*
 * Checks for updates by driving an UpdateServiceClient from the activity's worker thread. Each
 * Step advances the client, which calls back into BeforeSend, Sent, Failed and Judge; these leave
 * their findings in replyText and updatesFound. Step reads both when the client reports its
 * progress and sets the result in exitCode. OnFinish completes the word with the reason and passes
 * it to the launcher control.
 */
#include "Activities/ActivityCheckUpdates.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/LauncherControl.h"
#include "Base/CheckUpdatesExitCode.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"
#include "Platform/Text.h"

using qx::String;

namespace {

// Keeps the order of the context's addresses.
std::vector<String> AddressesOf(const UpdateContext& context) {
  return std::vector<String>(context.serviceUrls.begin(), context.serviceUrls.end());
}

qx::http::UpdateServiceClient::Rules CheckRules(const qx::http::transfer_limits& limits, std::function<void()> wake) {
  qx::http::UpdateServiceClient::Rules rules;
  rules.limits = limits;
  rules.wake = std::move(wake);
  // A request that cannot start ends the check, even with addresses left.
  rules.startFailure = qx::http::UpdateServiceClient::StartFailure::Stop;
  return rules;
}

}  // namespace

// The member order matters: AddressesOf(context) reads the context while the client is being
// built, so context must stay declared before client. Both lambdas hold this, which ties the
// client's callbacks to the activity's lifetime.
ActivityCheckUpdates::ActivityCheckUpdates(UpdateStatistics& runStatistics, LauncherControl& launcher,
                                           qx::utils::PreferencesRef preferences, const qx::utils::PathVariables& paths,
                                           const qx::http::transfer_limits& limits)
    : statistics(runStatistics),
      control(launcher),
      context(UpdateContext::FromPreferences(preferences, paths)),
      client(AddressesOf(context),
             [this](const String& base) {
               // Read whenever a URL is made, so the query carries the id the statistics give at
               // that moment rather than at construction.
               context.installId = statistics.InstallationId();
               return ActionGetUpdateInfo::makeRequestUrl(base, context);
             },
             CheckRules(limits, [this] { Wake(); })),
      exitCode(LAUNCHER_MODE_CHECK_UPDATES, EXIT_REASON_OPERATION_CANCELED) {
  exitCode.SetResult(kResultInterrupted);
}

// Closes the client while exitCode and replyText still exist: they are declared after it and so
// are destroyed before it. This also covers an activity that never reached OnFinish.
ActivityCheckUpdates::~ActivityCheckUpdates() { client.Close(); }

std::uint32_t ActivityCheckUpdates::InterruptedWord() {
  // Must match the constructor's initial word: the same mode, reason and result.
  ExitCode word(LAUNCHER_MODE_CHECK_UPDATES, EXIT_REASON_OPERATION_CANCELED);
  word.SetResult(kResultInterrupted);
  return word.Word();
}

bool ActivityCheckUpdates::OnStart() {
  Log(LOG_INFO, L"Start background checking updates...");
  return true;
}

Activity::StepDelay ActivityCheckUpdates::NextStepDelay() const {
  // A reply in flight wakes the check; the next address is asked at once.
  return client.IsInFlight() ? kUntilWoken : StepDelay::zero();
}

bool ActivityCheckUpdates::Step() {
  // Waiting alone keeps the worker going. Answered gives 200 or 100 by updatesFound; the other
  // three outcomes leave the switch and give 400.
  switch (client.Step(*this)) {
    case Client::Progress::Waiting:
      return false;
    case Client::Progress::Answered:
      Log(LOG_INFO, replyText);
      exitCode.SetResult(updatesFound ? kResultUpdatesExist : kResultUpToDate);
      return true;
    case Client::Progress::Exhausted:
      // replyText holds only the latest reply's text, because Failed and Judge both clear it
      // first.
      Log(LOG_ERROR, replyText);
      break;
    case Client::Progress::NoAddress:
      Log(LOG_ERROR, L"Update service's URL is not specified in configuration file.");
      break;
    case Client::Progress::Stopped:
      break;
  }
  exitCode.SetResult(kResultFailed);
  return true;
}

ActivityCheckUpdates::Client::Verdict ActivityCheckUpdates::BeforeSend(Client::Attempt& attempt) {
  Log(LOG_INFO, String::Format(L"send http request. url: \"%s\"", attempt.url));
  return Client::Verdict::Use;
}

void ActivityCheckUpdates::Sent(const Client::Attempt&) { statistics.Count(event::QuerySent{}); }

void ActivityCheckUpdates::Failed(const Client::Attempt& attempt, const Client::Reply& reply) {
  replyText.clear();
  // Without an error record there is nothing to format, and replyText stays empty.
  if (!reply.error) return;
  replyText =
      String::Format(L"http request failed. what: %s, msg: %s ", reply.error->GetName(), reply.error->GetDetail());
  // The body excerpt is added only for the last attempt; failures of earlier addresses keep just
  // the error's name and detail.
  if (attempt.last && !reply.body.empty()) {
    replyText += String(L"response: ") + String(qx::http::BodyExcerpt(reply.body.c_str()).c_str());
  }
}

// Accepts a reply only if it can be read as an update answer. An empty body or an exception from
// the parsing asks for the next address, so one bad server does not decide the check.
ActivityCheckUpdates::Client::Verdict ActivityCheckUpdates::Judge(const Client::Attempt&, const Client::Reply& reply) {
  replyText.clear();
  if (reply.body.empty()) return Client::Verdict::TryNext;
  try {
    // Assigned only when the call returns; an exception leaves updatesFound as it was.
    updatesFound = pvt_checkResponseContainsUpdates(reply.body.data(), reply.body.size(), context);
    replyText = String(L"Request complete. ") + (updatesFound ? L"Updates exist." : L"Target is up to date.");
    return Client::Verdict::Use;
  } catch (const qx::Exception& e) {
    replyText = String::Format(L"Error while parsing US response. %s", e.GetDetail());
  } catch (...) {
    replyText = L"Error while parsing US response. Unexpected exception occurred";
  }
  return Client::Verdict::TryNext;
}

// Returns true for updates and false for an up-to-date target. Anything else throws, which keeps
// an unusable answer apart from both: an HTML page with an empty target, for example, throws here,
// becomes TryNext in Judge and can never end as result 100 or 200.
bool ActivityCheckUpdates::pvt_checkResponseContainsUpdates(const char* bytes, std::size_t count,
                                                            const UpdateContext& context) {
  const String text(qx::platform::FromUtf8(std::string_view(bytes, count)));
  // The transport of the moment, as the answer is read.
  const auto answer = ActionGetUpdateInfo::parseUpdateInfo(text, false, context.TransportNow(), context.chain);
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
    // The refusal's text becomes the exception's detail, which Judge puts into replyText.
    throw qx::UsrException(refusal->text.c_str(), L"src/Activities/ActivityCheckUpdates", __LINE__,
                           L"ActivityCheckUpdates::pvt_checkResponseContainsUpdates");
  }
  return !answer->IsUpToDate();
}

void ActivityCheckUpdates::OnFinish(bool stopped) {
  // A stopped run keeps the canceled reason and result 300, since no Step has set another. A run
  // that ended by itself carries the finished reason with 100, 200 or 400.
  if (!stopped) exitCode.SetReason(EXIT_REASON_OPERATION_FINISHED);
  Log(LOG_INFO, String::Format(L"Finish background checking updates: %s", CheckUpdatesExitCode::Describe(exitCode.Word())));
  // Reached on both endings, so the control receives a word even when the check was stopped. The
  // reason must be set before this call.
  control.CloseLauncher(exitCode.Word());
  client.Close();
}
