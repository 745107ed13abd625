#include "Activities/UpdateQuerySteps.h"

#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/ActionIntegrity.h"
#include "Actions/LauncherControl.h"
#include "Activities/RunSaves.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::String;

namespace {

LauncherControl& Control() { return LauncherControl::Current(); }

}  // namespace

StepResult PartStartStep::Run() {
  const String part = pvt_run.TargetName();
  const bool forced = pvt_run.context.Live().ForceUpdaters() && pvt_run.context.IsSystemPart(part);
  if (forced) pvt_run.MoveTo(pvt_run.context.systemPart);
  if (forced) {
    pvt_next = UpdateStepId::Install;
    if (!SaveAppTypeFile(pvt_run)) return StepResult::Failed;
  }
  pvt_run.presenter.Emit(UpdateEventKind::PartStarted);
  return StepResult::Done;
}

PartIntegrityStep::PartIntegrityStep(UpdateRun& run) : UpdateStep(UpdateStepId::PartIntegrity), pvt_run(run) {}

PartIntegrityStep::~PartIntegrityStep() = default;

StepResult PartIntegrityStep::Run() {
  const String part = pvt_run.TargetName();
  if (!pvt_integrity) {
    Log(LOG_INFO, String::Format(L"Start integrity for target: \"%s\"...", part));
    pvt_integrity = std::make_unique<ActionIntegrity>(part, &pvt_run.cancelFlag, pvt_run.context);
    // For a part that is not up to date yet, a missing check list is no failure:
    // the part is updated and checked once it is.
    if (!pvt_run.context.Live().IsCompleted(part)) pvt_integrity->ClearQuietErrors();
  }
  pvt_integrity->Run();
  if (pvt_integrity->IsFailed()) {
    pvt_run.presenter.Emit(UpdateEventKind::QueryFailed);
    return StepResult::Failed;
  }
  if (!pvt_integrity->IsFinished()) return StepResult::Continue;
  pvt_Finished(part);
  pvt_integrity.reset();
  return StepResult::Done;
}

void PartIntegrityStep::pvt_Finished(const String& part) {
  const bool requested = pvt_run.context.Live().IntegrityRequested(part);
  if (requested && pvt_run.context.Live().IsCompleted(part)) {
    Log(LOG_WARNING,
        String::Format(L"Integrity failed for latest part \"%s\", however error is treated as non critical.", part));
  }
  if (requested && !pvt_integrity->IsCheckListReceived()) {
    pvt_run.deferredIntegrityVersions[part] = pvt_run.InstalledVersion(part);
    Log(LOG_INFO, String::Format(L"Part \"%s\" is not latest version. Update process resumed...", part));
  }
}

PartQueryStep::PartQueryStep(UpdateRun& run) : UpdateStep(UpdateStepId::PartQuery), pvt_run(run) {}

PartQueryStep::~PartQueryStep() = default;

StepResult PartQueryStep::Run() {
  if (!pvt_query) pvt_Start();
  pvt_query->Run();
  if (pvt_query->IsFailed()) {
    pvt_run.presenter.Emit(UpdateEventKind::PartQueryFailed);
    return StepResult::Failed;
  }
  if (!pvt_query->IsFinished()) return StepResult::Continue;
  if (!pvt_TakeAnswer()) return StepResult::Failed;
  pvt_next = pvt_ChooseNext();
  return StepResult::Done;
}

void PartQueryStep::pvt_Start() {
  Log(LOG_INFO, L"Obtain patch information...");
  pvt_run.askedVersions = AskedVersions(pvt_run.context);
  pvt_query = std::make_unique<ActionGetUpdateInfo>(&pvt_run.patchInfo, &pvt_run.volumes,
                                                     pvt_run.dynamicContentPending, pvt_run.context);
  pvt_run.presenter.Emit(UpdateEventKind::PartQueryStarted);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::PreviousDownloads, .downloads = StatisticsItems(pvt_run.downloadRecords)});
  pvt_run.downloadRecords.clear();
}

bool PartQueryStep::pvt_TakeAnswer() {
  const qx::PatchInfo& patchInfo = *pvt_run.patchInfo;
  if (pvt_run.dynamicContentPending && pvt_query->IsDynamicContentPosted()) pvt_run.dynamicContentPending = false;
  const PreferencesWriter::AnswerMarks marks = pvt_run.TakeAnswer(patchInfo);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::AnswerTaken, .flag = marks.reached});
  if (marks.retryOfPart) Control().ModifyShutdownTimer(SHUTDOWN_TIMER_STOP);
  pvt_query.reset();

  if (!SavePreferences(pvt_run) || !SaveAppTypeFile(pvt_run)) return false;
  pvt_run.presenter.Emit(UpdateEventKind::AnswerSaved);
  return true;
}

UpdateStepId PartQueryStep::pvt_ChooseNext() {
  const qx::PatchInfo& patchInfo = *pvt_run.patchInfo;
  const String integrityPart = pvt_PartNeedingIntegrity();
  if (!integrityPart.empty()) {
    if (pvt_run.context.Live().IntegrityStarted(integrityPart)) {
      Log(LOG_INFO, String::Format(L"Found that integrity for part \"%s\" has started attribute. Completing integrity "
                                   L"process...",
                                   integrityPart));
    } else {
      Log(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", integrityPart));
    }
    pvt_run.MoveTo(integrityPart);
    return UpdateStepId::PartIntegrity;
  }
  if (patchInfo.IsUpToDate()) return UpdateStepId::PartFinish;

  const String target = pvt_run.TargetName();
  const String versionTo = patchInfo.version_to;
  pvt_run.presenter.Emit({.kind = UpdateEventKind::InstallationStarted, .name = target, .to = versionTo});
  if (!pvt_run.volumes.AnyAwaited(patchInfo)) return UpdateStepId::Unpack;
  pvt_run.presenter.Emit({.kind = UpdateEventKind::DownloadStarted, .to = versionTo});
  pvt_run.progress.Reset();
  for (const auto& archive : patchInfo.archives) pvt_run.progress.AddTotal(archive->GetSize());
  return pvt_run.transportKind.load() == TRANSPORT_HTTP ? UpdateStepId::HttpDownload : UpdateStepId::TorrentFiles;
}

String PartQueryStep::AskedVersions(const UpdateContext& context) {
  String versions;
  for (const String& part : context.chain) {
    const String version = ActionGetUpdateInfo::normalizeVersion(part, context.Live().InstalledVersion(part));
    versions += String::Format(L"&%s_ver=%s", part, version);
  }
  return versions;
}

bool PartQueryStep::pvt_IsIntegrityDeferred(const String& part) const {
  const auto found = pvt_run.deferredIntegrityVersions.find(part);
  return found != pvt_run.deferredIntegrityVersions.end() &&
         found->second == pvt_run.InstalledVersion(part);
}

String PartQueryStep::pvt_PartNeedingIntegrity() const {
  if (pvt_run.context.IsSystemPart(pvt_run.patchInfo->GetTarget())) return String();
  for (const String& part : pvt_run.context.chain) {
    if (!pvt_run.context.Live().IntegrityRequested(part)) continue;
    if (pvt_run.context.Live().IsCompleted(part)) return part;
    if (pvt_run.context.Live().IntegrityStarted(part) && !pvt_IsIntegrityDeferred(part)) return part;
  }
  return String();
}
