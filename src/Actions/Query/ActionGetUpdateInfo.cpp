/*
 * Runs the update query as a polled action: while no failure is pending, OnRun takes one step of
 * the service client, which calls back into BeforeSend, Sent, Failed and Judge on this same
 * object. BeforeSend looks at the answer stored on disk; Judge parses, stores and registers a new
 * one. A failure that leaves other addresses to try goes to pvt_lastFailure, while one that stops
 * the query early has already set pvt_failure. When the addresses run out, the last failure ends
 * the action or waits as pvt_pendingFailure. An accepted answer must still pass the disk space
 * check.
 */
#include "Actions/Query/ActionGetUpdateInfo.h"

#include <algorithm>
#include <utility>

#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSync.h"
#include "Base/qxSystem.h"
#include "Http/qxBodyExcerpt.h"
#include "Platform/FileSystem.h"
#include "Platform/Time.h"

using qx::PatchInfo;
using qx::String;
using QueryFailure = ActionGetUpdateInfo::QueryFailure;

namespace {

// Counted from the action's construction, not from the failure, because pvt_GiveUp stamps the
// pending failure with pvt_startTick.
constexpr std::uint32_t kPendingFailureDelayMs = 400;
constexpr std::uint32_t kDiskFull = 112;

void LogException(const qx::Exception& error) {
  Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

// The record of an answer that cannot be used.
std::shared_ptr<QueryFailure> AnswerFailure() { return std::make_shared<QueryFailure>(); }

// What the service's answer of that status says.
UpdateErrorCode ServiceCode(std::int32_t status) {
  if (status == 400) return UpdateErrorCode::QueryRejected;
  if (status == 503) return UpdateErrorCode::ServiceUnavailable;
  return UpdateErrorCode::ServiceError;
}

}  // namespace

// pvt_context is the action's own copy and must stay declared before the members built from it.
// The client's callbacks hold a reference to that copy and this pointer, so the action must stay
// at one address.
ActionGetUpdateInfo::ActionGetUpdateInfo(UpdateAnswer previous, bool postDynamicContent,
                                         const UpdateContext& context)
    : Action(String()),
      pvt_context(context),
      pvt_files(pvt_context),
      pvt_storedAnswer(pvt_context, pvt_files),
      pvt_postDynamicContent(postDynamicContent),
      pvt_result(std::move(previous)),
      pvt_client({pvt_context.serviceUrls.begin(), pvt_context.serviceUrls.end()},
                 [&context = pvt_context](const String& base) { return makeRequestUrl(base, context); },
                 Client::Rules{.limits = pvt_context.fetch.pacing.transfer, .wake = [this] { WakeOwner(); }}),
      pvt_startTick(qx::platform::GetTickCount()) {
  // pvt_Answer dereferences the pointer without a test, so an absent previous answer becomes an
  // empty one here.
  if (!pvt_result.patchInfo) pvt_result.patchInfo = std::make_shared<const PatchInfo>();
}

ActionGetUpdateInfo::~ActionGetUpdateInfo() = default;

const PatchInfo& ActionGetUpdateInfo::pvt_Answer() const { return *pvt_result.patchInfo; }

UpdateError ActionGetUpdateInfo::Failure() const {
  // The default covers a failure that was never recorded, so callers get a usable error in any
  // case.
  return pvt_failure.value_or(UpdateError{.category = UpdateErrorCategory::Query,
                                          .code = UpdateErrorCode::AnswerUnusable,
                                          .part = pvt_Answer().GetTarget()});
}

// Returning without SetFinished means the action wants to be run again: the query is still going,
// or a pending failure has not waited long enough. On the failing paths SetFailed comes before
// SetFinished.
void ActionGetUpdateInfo::OnRun() {
  if (pvt_pendingFailure) {
    const std::uint32_t elapsed =
        qx::utils::StopWatch::TickDifference(pvt_pendingFailure->created_tick, qx::platform::GetTickCount());
    if (elapsed <= kPendingFailureDelayMs) return;
    UpdateError error = pvt_pendingFailure->error;
    // Failures of category QueryRetry may have been made without a part, so the target is filled
    // in only now, from the answer held at this moment.
    error.part = pvt_Answer().GetTarget();
    pvt_FailWith(std::move(error));
    SetFailed();
    SetFinished();
    return;
  }
  bool done = false;
  if (!pvt_QueryStep(done)) {
    SetFailed();
    SetFinished();
    return;
  }
  if (!done) return;
  if (!pvt_CheckDiskSpace()) SetFailed();
  SetFinished();
}

std::chrono::steady_clock::time_point ActionGetUpdateInfo::NextDue() const {
  const auto now = std::chrono::steady_clock::now();
  if (!pvt_pendingFailure) return now;
  // Must agree with the test in OnRun, which still waits at exactly 400 ms. With 150 ms elapsed
  // the result is 251 ms from now, when 401 have passed; one millisecond less would wake the owner
  // for nothing.
  const std::uint32_t elapsed =
      qx::utils::StopWatch::TickDifference(pvt_pendingFailure->created_tick, qx::platform::GetTickCount());
  // Shown once the pause is past, as OnRun counts it.
  return elapsed > kPendingFailureDelayMs ? now : now + std::chrono::milliseconds(kPendingFailureDelayMs + 1 - elapsed);
}

// False means the action fails now, with pvt_failure set. True with done unset means it goes on,
// either because a reply is awaited or because pvt_GiveUp has left a pending failure.
bool ActionGetUpdateInfo::pvt_QueryStep(bool& done) {
  switch (pvt_client.Step(*this)) {
    case Client::Progress::Waiting:
      return true;
    case Client::Progress::Answered:
      done = true;
      return true;
    case Client::Progress::NoAddress:
      Log(LOG_ERROR, L"Update service's URL is not specified in configuration file.");
      pvt_FailWith({.category = UpdateErrorCategory::Query, .code = UpdateErrorCode::NoService});
      return false;
    case Client::Progress::Stopped:
      // The failure is known already.
      return false;
    case Client::Progress::Exhausted:
      break;
  }
  return pvt_GiveUp();
}

// Only the last attempt's failure decides the ending; those of earlier addresses have been
// overwritten.
bool ActionGetUpdateInfo::pvt_GiveUp() {
  const std::shared_ptr<QueryFailure> failure = pvt_lastFailure ? pvt_lastFailure : AnswerFailure();
  if (failure->error.category == UpdateErrorCategory::QueryRetry) {
    pvt_pendingFailure = std::make_shared<QueryFailure>(*failure);
    // With the start tick as its stamp, a query that has already lasted two seconds shows its
    // failure on the next OnRun, while one that failed after 50 ms waits out the rest.
    pvt_pendingFailure->created_tick = pvt_startTick;
    return true;
  }
  pvt_FailWith(failure->error);
  return false;
}

ActionGetUpdateInfo::Client::Verdict ActionGetUpdateInfo::BeforeSend(Client::Attempt& attempt) {
  try {
    // Looked at before every attempt, not just the first. The call is also handed the result's
    // answer, its volumes and pvt_storedPatchInfo, which pvt_HandleAnswer later compares with the
    // new answer.
    if (const auto stored = pvt_storedAnswer.Look(pvt_result.patchInfo, pvt_result.volumes, pvt_storedPatchInfo)) {
      if (stored->state == StoredUpdateAnswer::State::Unusable) {
        Log(LOG_INFO, L"Cleaning up update folder....");
        // A failed clean-up has recorded its own error, so the query can stop here without
        // touching pvt_lastFailure.
        if (!pvt_CleanPartFolder(stored->folder)) return Client::Verdict::Stop;
      } else {
        pvt_storedState = stored->state;
      }
    }
  } catch (const qx::Exception& error) {
    // Counts as an attempt, so that the addresses run out.
    pvt_lastFailure = pvt_ExceptionFailure(&error, nullptr);
    return Client::Verdict::TryNext;
  }
  // A stored answer that is reused leaves the service only its dynamic content to
  // give: whatever comes of that request ends the query.
  attempt.judgeAnyReply = pvt_storedState == StoredUpdateAnswer::State::Reused;
  Log(LOG_INFO, attempt.judgeAnyReply ? L"Get dynamic content URL from  update service"
                                      : L"Get update.xml from update service");
  Log(LOG_INFO, String::Format(L"Send http request. url: \"%s\"", attempt.url));
  pvt_context.Events().Emit(event::QueryAsking{.address = attempt.address, .forAnswer = !attempt.judgeAnyReply});
  return Client::Verdict::Use;
}

void ActionGetUpdateInfo::Sent(const Client::Attempt& attempt) {
  // Sent is announced only for a request that asks for an answer, matching the forAnswer flag of
  // the event before it.
  if (!attempt.judgeAnyReply) pvt_context.Events().Emit(event::QuerySent{});
}

void ActionGetUpdateInfo::Failed(const Client::Attempt& attempt, const Client::Reply& reply) {
  // pvt_HttpFailure reads the reply's status and error, so a request that never started is
  // recorded as an exception instead.
  if (!reply.started) {
    const qx::UsrException error(L"the update query could not be started", QX_SITE);
    pvt_lastFailure = pvt_ExceptionFailure(&error, nullptr);
    return;
  }
  pvt_lastFailure = pvt_HttpFailure(attempt, reply);
}

// Exceptions are turned into failure records here, so an error while one address's answer is
// handled still lets the next address be asked. A null record means that the reply was taken.
ActionGetUpdateInfo::Client::Verdict ActionGetUpdateInfo::Judge(const Client::Attempt&, const Client::Reply& reply) {
  std::shared_ptr<QueryFailure> failure;
  try {
    failure = pvt_ProcessResponse(String(reply.body.c_str()));
  } catch (const qx::Exception& error) {
    failure = pvt_ExceptionFailure(&error, nullptr);
  } catch (const std::exception& error) {
    failure = pvt_ExceptionFailure(nullptr, error.what());
  }
  if (!failure) return Client::Verdict::Use;
  pvt_lastFailure = failure;
  return failure->next == QueryFailure::Next::Stop ? Client::Verdict::Stop : Client::Verdict::TryNext;
}

std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_HttpFailure(const Client::Attempt& attempt,
                                                              const Client::Reply& reply) {
  // The category stays QueryRetry, so a failed request can wait for the retry timer whatever its
  // status; the status picks just the code, for example 503 gives ServiceUnavailable and 500 gives
  // ServiceError.
  auto failure = std::make_shared<QueryFailure>();
  failure->error.code = ServiceCode(reply.status);
  const String line =
      String::Format(L"http request failed. what: %s, msg: %s", reply.error->GetName(), reply.error->GetDetail());
  if (!attempt.last) {
    Log(LOG_WARNING, line);
    return failure;
  }
  Log(LOG_ERROR, line);
  if (!reply.body.empty()) Log(LOG_ERROR, String(qx::http::BodyExcerpt(reply.body.c_str()).c_str()));
  return failure;
}

std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_ProcessResponse(const String& body) {
  // The reply matters only for its dynamic content here. Even an unreadable body counts as
  // success, and pvt_result is left as it is.
  if (pvt_storedState == StoredUpdateAnswer::State::Reused) {
    if (const auto answer = parseUpdateInfo(body, false, pvt_context.fetch.transport, pvt_context.chain))
      pvt_PostDynamicContent(*answer);
    Log(LOG_INFO, L"Http request completed");
    return nullptr;
  }
  auto failure = pvt_HandleAnswer(body);
  if (failure) return failure;
  Log(LOG_INFO, L"Http request completed");
  // Which of the answer's volumes are on disk and which packages are unpacked.
  pvt_files.Register(pvt_Answer(), pvt_result.volumes);
  return nullptr;
}

// The order matters: dynamic content goes out even when the answer is then refused, a refused
// answer leaves the stored files alone, and the old folder is cleaned before the new answer is
// written.
std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_HandleAnswer(const String& body) {
  auto answer = parseUpdateInfo(body, false, pvt_context.fetch.transport, pvt_context.chain);
  if (!answer) return AnswerFailure();
  pvt_PostDynamicContent(*answer);
  if (auto refused = pvt_RefuseAnswer(*answer)) return refused;
  if (pvt_storedState == StoredUpdateAnswer::State::Other) {
    // An equal answer keeps the folder, and with it the volumes already downloaded. Without a
    // stored answer to compare, the folder is treated as outdated.
    if (!pvt_storedPatchInfo || *answer != *pvt_storedPatchInfo) {
      Log(LOG_INFO, L"Old update.xml is not relevant anymore, cleaning up update folder...");
      // The stored answer may be for another part, so its own target names the folder to clean;
      // the new target serves only when there is none.
      const String storedTarget = pvt_storedPatchInfo ? pvt_storedPatchInfo->target : answer->target;
      if (!pvt_CleanPartFolder(pvt_context.PartFolder(storedTarget))) {
        auto failure = AnswerFailure();
        failure->next = QueryFailure::Next::Stop;
        return failure;
      }
    }
    pvt_storedState = StoredUpdateAnswer::State::None;
  }
  // The answer is moved from here, so the code below reads it through pvt_Answer().
  pvt_result.patchInfo = std::make_shared<const PatchInfo>(std::move(*answer));
  // Nothing of it is looked for on disk before it is stored.
  pvt_result.volumes.Begin(pvt_Answer(), pvt_context.fetch.transport);
  // An answer that is up to date is not written to disk.
  if (pvt_Answer().IsUpToDate()) return nullptr;
  return pvt_StoreAnswer(body);
}

std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_RefuseAnswer(const PatchInfo& answer) {
  const std::optional<AnswerRefusal> refusal = refuseAnswer(answer, pvt_context);
  if (!refusal) return nullptr;
  Log(LOG_ERROR, refusal->text);
  auto failure = AnswerFailure();
  // An unsupported target keeps the category QueryRetry. In both cases next stays TryNext, so the
  // remaining addresses are still asked; the category counts only if this failure turns out to be
  // the last.
  if (refusal->kind == AnswerRefusal::Kind::UnsupportedTarget) return failure;
  // An answer that contradicts itself or the installed version: trying it again would
  // not help, so it is shown at once.
  failure->error.category = UpdateErrorCategory::Query;
  failure->error.part = answer.target;
  return failure;
}

// Returns null once the file is written. A folder that cannot be prepared stops the query, while a
// failed write lets the next address be tried. Exceptions other than SysException pass through to
// Judge.
std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_StoreAnswer(const String& body) {
  const String folder = pvt_context.PartFolder(pvt_Answer().target);
  auto failure = AnswerFailure();
  if (!pvt_PreparePartFolder(folder)) {
    failure->next = QueryFailure::Next::Stop;
    return failure;
  }
  const String path = String::Format(L"%s%s", folder, kStoredAnswerFileName);
  // Must come before the write, since whatever else occupies the path would be in its way.
  qx::utils::ClearWayForOwnEntry(pvt_context.workFolder, path, qx::utils::OwnEntry::File);
  // Stored as UTF-8 without a byte-order mark, and read back as UTF-8.
  const std::string bytes = body.ToUtf8();
  try {
    qx::utils::WriteFileSafe(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
  } catch (const qx::SysException& error) {
    LogException(error);
    // The answer and the volumes it lists are what the update needs on that disk.
    failure->error =
        error.GetCode() == kDiskFull
            ? UpdateError{.category = UpdateErrorCategory::Query,
                          .code = UpdateErrorCode::DiskFull,
                          .detail = path,
                          .needed = bytes.size() + pvt_files.BytesStillNeeded(pvt_Answer(), pvt_result.volumes)}
            : UpdateError{.category = UpdateErrorCategory::Query, .code = UpdateErrorCode::LocalFile};
    failure->error.part = pvt_Answer().target;
    return failure;
  }
  return nullptr;
}

// Exactly one argument is used: what is read only when error is null, so one of them must be
// given.
std::shared_ptr<QueryFailure> ActionGetUpdateInfo::pvt_ExceptionFailure(const qx::Exception* error, const char* what) {
  if (error != nullptr) {
    LogException(*error);
  } else {
    Log(LOG_ERROR, String::Format(L"update query failed: %s", String(what)));
  }
  auto failure = std::make_shared<QueryFailure>();
  // The cast of a null pointer gives null, so a failure known only by its text becomes QueryBroke,
  // not LocalFile.
  const bool fileError = dynamic_cast<const qx::SysException*>(error) != nullptr;
  failure->error.code = fileError ? UpdateErrorCode::LocalFile : UpdateErrorCode::QueryBroke;
  failure->error.part = pvt_Answer().GetTarget();
  return failure;
}

void ActionGetUpdateInfo::pvt_PostDynamicContent(const PatchInfo& answer) {
  // An answer without content leaves the flag set, so a later address can still supply some; the
  // first content found clears it, and nothing is posted twice.
  if (answer.dynamic_content.empty() || !pvt_postDynamicContent) return;
  pvt_postDynamicContent = false;
  pvt_dynamicContentPosted = true;
  pvt_context.Events().Emit(event::NewsFound{answer.dynamic_content});
}

bool ActionGetUpdateInfo::pvt_PreparePartFolder(const String& folder) {
  qx::utils::ClearWayForOwnEntry(pvt_context.workFolder, folder, qx::utils::OwnEntry::Folder);
  try {
    Log(LOG_INFO, String::Format(L"Create update work folder: path=\"%s\"", folder));
    qx::utils::SysCreateComplexFolder(folder, nullptr);
    Log(LOG_INFO, String::Format(L"Try access patch work folder: path=\"%s\"", folder));
    qx::utils::SysTestFolder(folder);
  } catch (const qx::Exception& error) {
    LogException(error);
    // Recorded here because the caller then stops the query, and pvt_QueryStep adds no failure of
    // its own to a stopped one.
    pvt_FailWithFileError();
    return false;
  }
  return true;
}

// False means that the failure is recorded and the query must stop; both callers rely on that.
bool ActionGetUpdateInfo::pvt_CleanPartFolder(const String& folder) {
  try {
    qx::utils::CleanupComplexFolderSafe(folder, nullptr);
  } catch (const qx::Exception& error) {
    LogException(error);
    pvt_FailWithFileError();
    return false;
  }
  return true;
}

bool ActionGetUpdateInfo::pvt_CheckDiskSpace() {
  std::uint64_t available = 0;
  // When the free space cannot be read the check passes, so an unanswered question does not block
  // the update.
  if (!qx::platform::GetAvailableBytes(pvt_context.patchFolder, available)) return true;
  // Counts on the progress set up during the query, so volumes already on disk need not be paid
  // for again. Space exactly equal to the need is enough.
  const std::uint64_t needed = pvt_files.BytesStillNeeded(pvt_Answer(), pvt_result.volumes);
  if (available >= needed) return true;

  SetFailed();
  pvt_FailWith({.category = UpdateErrorCategory::Query,
                .code = UpdateErrorCode::NotEnoughSpace,
                .detail = pvt_context.patchFolder,
                .needed = needed,
                .part = pvt_Answer().target});
  return false;
}

// The latest failure replaces an earlier one; Failure() reports only this.
void ActionGetUpdateInfo::pvt_FailWith(UpdateError error) { pvt_failure = std::move(error); }

void ActionGetUpdateInfo::pvt_FailWithFileError() {
  pvt_FailWith({.category = UpdateErrorCategory::Query, .code = UpdateErrorCode::LocalFile, .part = pvt_Answer().GetTarget()});
}
