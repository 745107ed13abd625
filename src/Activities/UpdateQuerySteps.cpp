/*
 * Starts a part's update and gets the answer that decides what the run does with it. PartStartStep
 * either passes the last answer on or, when updaters are forced for a system part, ends with an
 * outcome of its own. PartQueryStep builds its query in Begin, drives it through repeated calls of
 * Run, then records and saves the answer before choosing an outcome. Both steps work on the shared
 * UpdateRun, so the order of moves, events and saves matters.
 */
#include "Activities/UpdateQuerySteps.h"

#include <chrono>
#include <utility>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"

using qx::String;

PartStartStep::PartStartStep(UpdateRun& run, UpdateAnswer last)
    : pvt_run(run), pvt_last(std::move(last)) {}

StepTurn PartStartStep::Run() {
  const String part = pvt_run.TargetName();
  const bool forced = pvt_run.context.Live().ForceUpdaters() && pvt_run.context.IsSystemPart(part);
  // The move comes before PartStarted is emitted, as the presenter reads the run to word its
  // events.
  if (forced) pvt_run.MoveTo(pvt_run.context.systemPart);
  if (forced) {
    if (std::optional<StepFailure> failed = SaveAppTypeFile(pvt_run, UpdateErrorCategory::PartStart)) {
      return std::move(*failed);
    }
  }
  pvt_run.presenter.Emit(event::PartStarted{});
  // The updaters alone: no package to install.
  if (forced) return Ended<StepOutcome::UpdatersForced>(WorkFolders{pvt_last.patchInfo, {}});
  return Ended(std::move(pvt_last));
}

PartQueryStep::PartQueryStep(UpdateRun& run, UpdateAnswer previous)
    : pvt_run(run), pvt_previous(std::move(previous)) {}

// Defaulted here because std::unique_ptr needs the complete ActionGetUpdateInfo to delete it.
PartQueryStep::~PartQueryStep() = default;

// To be called once, before Run: it moves the previous answer into the query that Run then uses.
std::optional<StepFailure> PartQueryStep::Begin() {
  pvt_run.presenter.Emit(event::PartQueryStarted{});
  pvt_run.QueryAsked(AskedVersions(pvt_run.context));
  pvt_query = std::make_unique<ActionGetUpdateInfo>(std::move(pvt_previous), pvt_run.IsDynamicContentPending(),
                                                     pvt_run.context);
  pvt_query->WakeOwnerWith(pvt_run.Waker());
  pvt_run.presenter.Emit(event::PreviousDownloads{StatisticsItems(pvt_run.TakeDownloadRecords())});
  return std::nullopt;
}

StepTurn PartQueryStep::Run() {
  pvt_query->Run();
  if (pvt_query->IsFailed()) return pvt_Failed(pvt_query->Failure());
  // A reply in flight wakes the run when it is in; the next attempt, and the end of
  // the pause before a failure is shown, are due of their own.
  if (!pvt_query->IsFinished()) {
    return pvt_query->AwaitsReply() ? WaitForNewsOrProgress() : WaitForNews(pvt_query->NextDue());
  }
  // Taken into a local first, since pvt_TakeAnswer destroys the query.
  UpdateAnswer answer = pvt_query->Answer();
  pvt_run.KeepAnswer(answer.patchInfo);
  if (std::optional<StepFailure> failed = pvt_TakeAnswer(*answer.patchInfo)) return std::move(*failed);
  return pvt_Outcome(std::move(answer));
}

StepTurn PartQueryStep::pvt_Failed(const UpdateError& error) {
  // The failure is made before RestoreAfterFailure, while the run still stands where it failed.
  StepFailure failed = pvt_run.Fail(error);
  // Asked again when the retry timer ends, which starts now; a background run's idle
  // shutdown may close it meanwhile.
  if (error.category == UpdateErrorCategory::QueryRetry) {
    pvt_run.Writer().RememberRetry(error.part);
    pvt_run.control.RestartRetryTimer();
    pvt_run.control.ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
  }
  pvt_run.RestoreAfterFailure(true);
  return failed;
}

std::optional<StepFailure> PartQueryStep::pvt_TakeAnswer(const qx::PatchInfo& patchInfo) {
  // Must be read before the query is reset below.
  if (pvt_run.IsDynamicContentPending() && pvt_query->IsDynamicContentPosted()) pvt_run.DynamicContentPosted();
  const PreferencesWriter::AnswerMarks marks = pvt_run.TakeAnswer(patchInfo);
  pvt_run.presenter.Emit(event::AnswerTaken{marks.reached});
  // Undoes the shutdown timer that pvt_Failed may have started when this part's query was put off
  // for a retry.
  if (marks.retryOfPart) pvt_run.control.ModifyShutdownTimer(SHUTDOWN_TIMER_STOP);
  pvt_query.reset();

  // The first save that fails ends the step, so AnswerSaved is emitted only when both have
  // succeeded.
  if (std::optional<StepFailure> failed = SavePreferences(pvt_run, UpdateErrorCategory::Query)) return failed;
  if (std::optional<StepFailure> failed = SaveAppTypeFile(pvt_run, UpdateErrorCategory::Query)) return failed;
  pvt_run.presenter.Emit(event::AnswerSaved{});
  return std::nullopt;
}

StepTurn PartQueryStep::pvt_Outcome(UpdateAnswer answer) {
  const qx::PatchInfo& patchInfo = *answer.patchInfo;
  // Looked at before IsUpToDate, so a part with nothing new can still be sent to its integrity
  // check.
  const String integrityPart = pvt_PartNeedingIntegrity(patchInfo);
  if (!integrityPart.empty()) {
    pvt_run.presenter.Emit(event::IntegrityFirst{integrityPart, pvt_run.context.Live().IntegrityStarted(integrityPart)});
    pvt_run.MoveTo(integrityPart);
    return Ended<StepOutcome::IntegrityFirst>(std::move(answer));
  }
  if (patchInfo.IsUpToDate()) return Ended<StepOutcome::UpToDate>(InstalledPart{answer.patchInfo, false});

  const String target = pvt_run.TargetName();
  const String versionTo = patchInfo.version_to;
  pvt_run.presenter.Emit(event::InstallationStarted{target, versionTo});
  if (!answer.volumes.AnyAwaited(patchInfo)) return Ended<StepOutcome::NothingToFetch>(std::move(answer));
  pvt_run.presenter.Emit(event::DownloadStarted{versionTo});
  // The total starts afresh for this answer: archives of sizes 300 and 200 give 500.
  pvt_run.progress.Reset();
  for (const auto& archive : patchInfo.archives) pvt_run.progress.AddTotal(archive->GetSize());
  return Ended(std::move(answer));
}

// Parts "a" and "b" at normalized versions 1.0 and 2.0 give "&a_ver=1.0&b_ver=2.0"; an empty chain
// gives an empty string.
String PartQueryStep::AskedVersions(const UpdateContext& context) {
  String versions;
  for (const String& part : context.chain) {
    const String version = ActionGetUpdateInfo::normalizeVersion(part, context.Live().InstalledVersion(part));
    versions += String::Format(L"&%s_ver=%s", part, version);
  }
  return versions;
}

// Returns the first match in chain order, or an empty string for none. A requested check counts if
// the part is completed, even when deferred, or if the check has started and is not deferred. With
// both requested, a started but deferred "a" that is not completed is passed over for a completed
// "b".
String PartQueryStep::pvt_PartNeedingIntegrity(const qx::PatchInfo& answer) const {
  if (pvt_run.context.IsSystemPart(answer.GetTarget())) return String();
  for (const String& part : pvt_run.context.chain) {
    if (!pvt_run.context.Live().IntegrityRequested(part)) continue;
    if (pvt_run.context.Live().IsCompleted(part)) return part;
    if (pvt_run.context.Live().IntegrityStarted(part) && !pvt_run.IsIntegrityDeferred(part)) return part;
  }
  return String();
}
