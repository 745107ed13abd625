#include "Activities/UpdateQuerySteps.h"

#include <chrono>
#include <utility>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/LauncherControl.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::String;

PartStartStep::PartStartStep(UpdateRun& run, UpdateAnswer last)
    : UpdateStep(UpdateStepId::PartStart), pvt_run(run), pvt_last(std::move(last)) {}

StepTurn PartStartStep::Run() {
  const String part = pvt_run.TargetName();
  const bool forced = pvt_run.context.Live().ForceUpdaters() && pvt_run.context.IsSystemPart(part);
  if (forced) pvt_run.MoveTo(pvt_run.context.systemPart);
  if (forced && !SaveAppTypeFile(pvt_run)) {
    return Failure(UpdateErrorCategory::PartStart, UpdateErrorCode::NotSaved);
  }
  pvt_run.presenter.Emit(UpdateEventKind::PartStarted);
  // The updaters alone: no package to install.
  if (forced) return Ended(WorkFolders{pvt_last.patchInfo, {}}, StepOutcome::UpdatersForced);
  return Ended(std::move(pvt_last));
}

PartQueryStep::PartQueryStep(UpdateRun& run, UpdateAnswer previous)
    : UpdateStep(UpdateStepId::PartQuery), pvt_run(run), pvt_previous(std::move(previous)) {}

PartQueryStep::~PartQueryStep() = default;

std::optional<UpdateError> PartQueryStep::Begin() {
  Log(LOG_INFO, L"Obtain patch information...");
  pvt_run.QueryAsked(AskedVersions(pvt_run.context));
  pvt_query = std::make_unique<ActionGetUpdateInfo>(std::move(pvt_previous), pvt_run.IsDynamicContentPending(),
                                                     pvt_run.context);
  pvt_query->WakeOwnerWith(pvt_run.Waker());
  pvt_run.presenter.Emit(UpdateEventKind::PartQueryStarted);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::PreviousDownloads, .downloads = StatisticsItems(pvt_run.TakeDownloadRecords())});
  return std::nullopt;
}

StepTurn PartQueryStep::Run() {
  pvt_query->Run();
  if (pvt_query->IsFailed()) {
    pvt_run.presenter.Emit(UpdateEventKind::PartQueryFailed);
    return Failure(UpdateErrorCategory::Query);
  }
  // A reply in flight wakes the run when it is in; the next attempt, and the end of
  // the pause before a failure is shown, are due of their own.
  if (!pvt_query->IsFinished()) {
    return pvt_query->AwaitsReply() ? WaitForNewsOrProgress() : WaitForNews(pvt_query->NextDue());
  }
  UpdateAnswer answer = pvt_query->Answer();
  pvt_run.KeepAnswer(answer.patchInfo);
  if (!pvt_TakeAnswer(*answer.patchInfo)) return Failure(UpdateErrorCategory::Query, UpdateErrorCode::NotSaved);
  return pvt_Outcome(std::move(answer));
}

bool PartQueryStep::pvt_TakeAnswer(const qx::PatchInfo& patchInfo) {
  if (pvt_run.IsDynamicContentPending() && pvt_query->IsDynamicContentPosted()) pvt_run.DynamicContentPosted();
  const PreferencesWriter::AnswerMarks marks = pvt_run.TakeAnswer(patchInfo);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::AnswerTaken, .flag = marks.reached});
  if (marks.retryOfPart) LauncherControl::Current().ModifyShutdownTimer(SHUTDOWN_TIMER_STOP);
  pvt_query.reset();

  if (!SavePreferences(pvt_run) || !SaveAppTypeFile(pvt_run)) return false;
  pvt_run.presenter.Emit(UpdateEventKind::AnswerSaved);
  return true;
}

StepTurn PartQueryStep::pvt_Outcome(UpdateAnswer answer) {
  const qx::PatchInfo& patchInfo = *answer.patchInfo;
  const String integrityPart = pvt_PartNeedingIntegrity(patchInfo);
  if (!integrityPart.empty()) {
    if (pvt_run.context.Live().IntegrityStarted(integrityPart)) {
      Log(LOG_INFO, String::Format(L"Found that integrity for part \"%s\" has started attribute. Completing integrity "
                                   L"process...",
                                   integrityPart));
    } else {
      Log(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", integrityPart));
    }
    pvt_run.MoveTo(integrityPart);
    return Ended(std::move(answer), StepOutcome::IntegrityFirst);
  }
  if (patchInfo.IsUpToDate()) return Ended(InstalledPart{answer.patchInfo, false}, StepOutcome::UpToDate);

  const String target = pvt_run.TargetName();
  const String versionTo = patchInfo.version_to;
  pvt_run.presenter.Emit({.kind = UpdateEventKind::InstallationStarted, .name = target, .to = versionTo});
  if (!answer.volumes.AnyAwaited(patchInfo)) return Ended(std::move(answer), StepOutcome::NothingToFetch);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::DownloadStarted, .to = versionTo});
  pvt_run.progress.Reset();
  for (const auto& archive : patchInfo.archives) pvt_run.progress.AddTotal(archive->GetSize());
  const StepOutcome fetch = pvt_run.Transport() == TRANSPORT_HTTP ? StepOutcome::HttpOnly : StepOutcome::Done;
  return Ended(std::move(answer), fetch);
}

String PartQueryStep::AskedVersions(const UpdateContext& context) {
  String versions;
  for (const String& part : context.chain) {
    const String version = ActionGetUpdateInfo::normalizeVersion(part, context.Live().InstalledVersion(part));
    versions += String::Format(L"&%s_ver=%s", part, version);
  }
  return versions;
}

String PartQueryStep::pvt_PartNeedingIntegrity(const qx::PatchInfo& answer) const {
  if (pvt_run.context.IsSystemPart(answer.GetTarget())) return String();
  for (const String& part : pvt_run.context.chain) {
    if (!pvt_run.context.Live().IntegrityRequested(part)) continue;
    if (pvt_run.context.Live().IsCompleted(part)) return part;
    if (pvt_run.context.Live().IntegrityStarted(part) && !pvt_run.IsIntegrityDeferred(part)) return part;
  }
  return String();
}
