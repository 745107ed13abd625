// The update activity's lifecycle and its state machine: the stages of a run and
// the steps of each part. The stage routines are in ActivityUpdateStages.cpp,
// the downloads in ActivityUpdateFetch.cpp, the unpacking in ActivityUpdateUnpack.cpp.
#include "Activities/ActivityUpdate.h"

#include <exception>
#include <string>

#include "Actions/Action.h"
#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/ActionInstall.h"
#include "Actions/ActionIntegrity.h"
#include "Actions/PageState.h"
#include "Actions/LauncherControl.h"
#include "Actions/PageState.h"
#include "Actions/LauncherControl.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Platform/PowerRequest.h"
#include "Stats/StatisticsCollector.h"
#include "Torrent/Torrents.h"

using qx::String;
using qx::utils::LauncherInfoSingle;

namespace {

PageState& Page() { return PageState::Current(); }
LauncherControl& Control() { return LauncherControl::Current(); }

const wchar_t* TransportName(std::int32_t kind) {
  switch (kind) {
    case TRANSPORT_TORRENT:
      return L"TORRENT";
    case TRANSPORT_HTTP:
      return L"HTTP";
    case TRANSPORT_COMBINED:
      return L"COMBINED";
    default:
      return L"";
  }
}

void LogKeepAwake(const std::string& note) {
  if (!note.empty()) Log(LOG_INFO, String(note.c_str()));
}

}  // namespace

ActivityUpdate::ActivityUpdate(const String& diffFolder) : transportKind(TRANSPORT_COMBINED), pvt_diffFolder(diffFolder) {
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnUpdateActivityCreated(); });
}

ActivityUpdate::~ActivityUpdate() {
  // The runner has stopped the thread; what the last run left is let go here.
  Reset();
}

String ActivityUpdate::GetStateText() {
  String text = L"Internal launcher state:\r\nCurrent state: Update\r\n";
  text += String::Format(L"Transport type: %s\r\n", TransportName(transportKind.load()));
  text += qx::ptp::Torrents::Instance().GetStatusText();
  return text;
}

bool ActivityUpdate::OnStart() {
  Log(LOG_INFO, L"Start update process");
  bool applyUpdates = false;
  std::int32_t transport = TRANSPORT_COMBINED;
  {
    auto info = LauncherInfoSingle::GetLocked();
    applyUpdates = info->GetOptions().HasFlags(OPTION_APPLY_UPDATES);
    transport = info->GetLauncherTransport();
  }
  if (applyUpdates) {
    Log(LOG_INFO, L"OPTION_APPLY_UPDATES found. Previous restart was unsuccessfull, try one more time...");
    Control().RestartLauncher(false, nullptr);
    return false;
  }
  Reset();
  pvt_context = UpdateContext::FromPreferences(pvt_diffFolder);
  SetOuterState(STAGE_PREPARE);
  innerState = PART_INIT;
  transportKind.store(transport);
  std::string note;
  previousExecutionState = qx::platform::SetExecutionState(
      qx::platform::ES_CONTINUOUS | qx::platform::ES_SYSTEM_REQUIRED | qx::platform::ES_DISPLAY_REQUIRED, &note);
  LogKeepAwake(note);
  deferredIntegrityVersions.clear();
  pvt_installedQueries.clear();
  dynamicContentPending = true;
  Page().UpdateDisplayRecoveryState();
  return true;
}

void ActivityUpdate::RequestStop() { cancelFlag.Set(1); }

void ActivityUpdate::OnStop() {
  Log(LOG_INFO, L"Stop update process");
  Reset();
  std::string note;
  qx::platform::SetExecutionState(previousExecutionState | qx::platform::ES_CONTINUOUS, &note);
  LogKeepAwake(note);
}

void ActivityUpdate::OnFinish(bool) {
  try {
    Reset();
  } catch (const std::exception& error) {
    Log(LOG_ERROR, String::Format(L"Update reset failed: %s", String(error.what())));
  }
  // The request belongs to the run's thread, which ends now.
  std::string note;
  qx::platform::SetExecutionState(previousExecutionState | qx::platform::ES_CONTINUOUS, &note);
  LogKeepAwake(note);
}

void ActivityUpdate::AfterFinish(bool) { Page().UpdateDisplayRecoveryState(); }

void ActivityUpdate::SetOuterState(std::int32_t stage) {
  outerState = stage;
  Page().UpdateContentList();
}

void ActivityUpdate::Reset() {
  // The action and the transfer stop their threads as they go.
  currentAction.reset();
  torrentFetch.reset();
  httpJob.reset();
  httpTransfer.reset();
  attempts.Reset();
  currentVolume.reset();
  patchInfo.torrent_volumes.clear();
  patchInfo.unpack_archives.clear();
  patchInfo.ClearArchives();
  SetOuterState(STAGE_IDLE);
  innerState = PART_INIT;
  stateEntered = false;
  cancelFlag.Set(0);
  updatersRan = false;
}

bool ActivityUpdate::Step() {
  // Nothing thrown may end the program: it ends the run, shown like any failure.
  try {
    return pvt_Step();
  } catch (const qx::Exception& error) {
    pvt_FailOnException(error.GetName(), error.GetDetail());
  } catch (const std::exception& error) {
    pvt_FailOnException(L"unexpected error", String(error.what()));
  } catch (...) {
    pvt_FailOnException(L"unexpected error", L"unknown exception");
  }
  return true;
}

void ActivityUpdate::pvt_FailOnException(const String& what, const String& message) {
  Log(LOG_ERROR, String::Format(L"Update stopped. what: %s, msg: %s", what, message));
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  UpdateLaunchButtonState();
  String caption = GetTargetCaption();
  if (caption.empty()) caption = ActionText(L"UPDATE_PROCESS");
  Page().CriticalError(caption, qx::utils::EscapeHtml(String::Format(L"%s: %s", what, message).c_str()), 0);
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetReportPhase()); });
}

bool ActivityUpdate::pvt_Step() {
  switch (outerState) {
    case STAGE_PREPARE:
      if (!stateEntered) {
        LauncherInfoSingle::GetLocked()->GetChainsConfig().ResetProcessing();
        if (!UpdateAppTypeFile() || !SavePreferences()) return true;
      }
      if (Prepare()) SetOuterState(STAGE_PARTS);
      return false;
    case STAGE_PARTS:
      break;
    case STAGE_CLEAR_OLD_FILES:
      if (ClearOldFiles()) SetOuterState(STAGE_COMPLETE);
      return false;
    case STAGE_COMPLETE:
      Complete();
      return true;
    default:
      return false;
  }

  switch (innerState) {
    case PART_INIT:
      return InitPart();
    case PART_INTEGRITY:
      return OnIntegrityStep();
    case PART_QUERY:
      return QueryStep();
    case PART_INSTALL:
      return InstallStep();
    case PART_DONE:
      return FinishPart();
    default:
      break;
  }

  // The fetch and unpack steps: entry work, then their handler on every call.
  if (!stateEntered) {
    static const wchar_t* const kEntryLines[] = {L"Getting torrent files via http...", L"Getting patch files via ptp...",
                                                 L"Getting patch files via http...", L"Unpacking patches..."};
    Log(LOG_INFO, kEntryLines[innerState - PART_TORRENT_FILES]);
    stateEntered = true;
    attempts = FetchAttempts(5);
    if (innerState == PART_TORRENT_DOWNLOAD || innerState == PART_HTTP_DOWNLOAD) StartDownloadPhase();
    if (innerState == PART_UNPACK) {
      StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnPartDownloadFinished(); });
    }
  }
  bool done = false;
  bool ok = true;
  switch (innerState) {
    case PART_TORRENT_FILES:
      ok = pvt_GetTorrentFiles(done);
      break;
    case PART_TORRENT_DOWNLOAD:
      ok = pvt_DownloadByTorrent(done);
      break;
    case PART_HTTP_DOWNLOAD:
      ok = pvt_DownloadByHttp(done);
      break;
    case PART_UNPACK:
      ok = pvt_UnpackPatches(done);
      break;
    default:
      return true;
  }
  if (!ok) {
    if (innerState == PART_UNPACK && dropInvalidPatches) {
      DeleteInvalidPatches();
      dropInvalidPatches = false;
    }
    return true;
  }
  if (done) {
    if (innerState == PART_TORRENT_DOWNLOAD || innerState == PART_HTTP_DOWNLOAD) EndDownloadPhase();
    stateEntered = false;
    ++innerState;
  }
  return false;
}

bool ActivityUpdate::InitPart() {
  innerState = PART_QUERY;
  const String part = GetTargetName();
  bool forced = false;
  {
    auto info = LauncherInfoSingle::GetLocked();
    forced = info->GetOptions().HasFlags(OPTION_FORCE_UPDATERS) && info->GetChainsConfig().IsSystemPart(part);
    if (forced) {
      qx::Content& content = info->GetChainsConfig();
      content.SetCurrentPart(content.GetSystemPart());
    }
  }
  if (forced) {
    innerState = PART_INSTALL;
    if (!SaveAppTypeFile()) return true;
  }
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnPartUpdateStarted(); });
  return false;
}

bool ActivityUpdate::OnIntegrityStep() {
  const String part = GetTargetName();
  if (!stateEntered) {
    Log(LOG_INFO, String::Format(L"Start integrity for target: \"%s\"...", part));
    stateEntered = true;
    auto integrity = std::make_unique<ActionIntegrity>(part, &cancelFlag, pvt_diffFolder);
    // For a part that is not up to date yet, a missing check list is no failure:
    // the part is updated and checked once it is.
    if (!LauncherInfoSingle::GetLocked()->GetChainsConfig().IsPartCompleted(part)) integrity->ClearQuietErrors();
    currentAction = std::move(integrity);
  }
  currentAction->Run();
  if (currentAction->IsFailed()) {
    OnQueryFailed();
    return true;
  }
  if (!currentAction->IsFinished()) return false;

  const bool requested = qx::Content::IsIntegrityRequested(part);
  if (requested && LauncherInfoSingle::GetLocked()->GetChainsConfig().IsPartCompleted(part)) {
    Log(LOG_WARNING,
        String::Format(L"Integrity failed for latest part \"%s\", however error is treated as non critical.", part));
  }
  if (requested && !static_cast<const ActionIntegrity&>(*currentAction).IsCheckListReceived()) {
    deferredIntegrityVersions[part] = LauncherInfoSingle::GetLocked()->GetValue(part);
    Log(LOG_INFO, String::Format(L"Part \"%s\" is not latest version. Update process resumed...", part));
  }
  stateEntered = false;
  currentAction.reset();
  innerState = PART_QUERY;
  return false;
}

bool ActivityUpdate::IsIntegrityDeferred(const String& part) {
  const auto found = deferredIntegrityVersions.find(part);
  return found != deferredIntegrityVersions.end() && found->second == LauncherInfoSingle::GetLocked()->GetValue(part);
}

String ActivityUpdate::FindPartNeedingIntegrity() {
  if (qx::Content::IsSystemPart(patchInfo.GetTarget())) return String();
  const qx::Content::StringList parts = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainParts();
  for (const String& part : parts) {
    if (!qx::Content::IsIntegrityRequested(part)) continue;
    if (LauncherInfoSingle::GetLocked()->GetChainsConfig().IsPartCompleted(part)) return part;
    if (qx::Content::IsIntegrityStarted(part) && !IsIntegrityDeferred(part)) return part;
  }
  return String();
}

bool ActivityUpdate::QueryStep() {
  if (!stateEntered) {
    Log(LOG_INFO, L"Obtain patch information...");
    stateEntered = true;
    pvt_askedVersions = pvt_AskedVersions();
    currentAction = std::make_unique<ActionGetUpdateInfo>(&patchInfo, dynamicContentPending, pvt_context);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, true);
    SummariseDownloads();
    downloadRecords.clear();
  }
  currentAction->Run();
  if (currentAction->IsFailed()) {
    OnQueryFailed();
    Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
    return true;
  }
  if (!currentAction->IsFinished()) return false;

  const auto& query = static_cast<const ActionGetUpdateInfo&>(*currentAction);
  if (dynamicContentPending && query.IsDynamicContentPosted()) dynamicContentPending = false;
  bool reached = false;
  bool retryOfPart = false;
  {
    auto info = LauncherInfoSingle::GetLocked();
    qx::Content& content = info->GetChainsConfig();
    for (const String& part : content.GetChainParts()) content.SetPartCompleted(part, patchInfo.IsPartLatest(part));
    content.SetCurrentPart(patchInfo.GetTarget());
    reached = content.HasReachedAppType();
    const auto retry = info->GetRetryInfo();
    if (!retry.text.empty() && retry.text == content.GetCurrentPart()) {
      info->SetRetryInfo(qx::utils::LauncherInfo::RetryInfo{});
      retryOfPart = true;
    }
  }
  Page().LaunchButtonState(reached);
  if (retryOfPart) Control().ModifyShutdownTimer(SHUTDOWN_TIMER_STOP);
  stateEntered = false;
  currentAction.reset();

  if (!SavePreferences() || !SaveAppTypeFile()) return true;
  Page().UpdateContentList();
  Page().LaunchButtonState(LauncherInfoSingle::GetLocked()->GetChainsConfig().HasReachedAppType());

  const String integrityPart = FindPartNeedingIntegrity();
  if (!integrityPart.empty()) {
    if (qx::Content::IsIntegrityStarted(integrityPart)) {
      Log(LOG_INFO, String::Format(L"Found that integrity for part \"%s\" has started attribute. Completing integrity "
                                   L"process...",
                                   integrityPart));
    } else {
      Log(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", integrityPart));
    }
    LauncherInfoSingle::GetLocked()->GetChainsConfig().SetCurrentPart(integrityPart);
    innerState = PART_INTEGRITY;
    return false;
  }
  if (patchInfo.IsUpToDate()) {
    innerState = PART_DONE;
    return false;
  }

  innerState = transportKind.load() == TRANSPORT_HTTP ? PART_HTTP_DOWNLOAD : PART_TORRENT_FILES;
  const String target = GetTargetName();
  const String versionTo = patchInfo.version_to;
  StatisticsCollector::Report(
      [&](StatisticsCollector& collector) { collector.OnGameInstallationStarted(target, versionTo); });
  using Volume = qx::PatchInfo::ArchiveVolumeFile;
  if (!FindVolumeToFetch(patchInfo.archives, Volume::STATE_HTTP) &&
      !FindVolumeToFetch(patchInfo.archives, Volume::STATE_TORRENT_PENDING) &&
      !FindVolumeToFetch(patchInfo.archives, Volume::STATE_TORRENT_READY)) {
    innerState = PART_UNPACK;
  } else {
    StatisticsCollector::Report(
        [&](StatisticsCollector& collector) { collector.OnPartDownloadStarted(versionTo); });
    progress.Reset();
    for (const auto& archive : patchInfo.archives) progress.AddTotal(archive->GetSize());
  }
  return false;
}

String ActivityUpdate::pvt_AskedVersions() {
  auto info = LauncherInfoSingle::GetLocked();
  String versions;
  for (const String& part : info->GetChainsConfig().GetChainParts()) {
    versions += String::Format(L"&%s_ver=%s", part, ActionGetUpdateInfo::normalizeVersion(part, info->GetValue(part)));
  }
  return versions;
}

bool ActivityUpdate::pvt_RefuseRepeatedQuery(const String& part) {
  pvt_installedQueries.insert(pvt_askedVersions);
  if (pvt_installedQueries.count(pvt_AskedVersions()) == 0) return false;
  Log(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                String::Format(L"the update of \"%s\" to version \"%s\" is installed", part,
                                               patchInfo.version_to),
                                L"the versions it leaves were updated from in this run already"));
  OnQueryFailed();
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  Page().CriticalError(qx::Content::GetSelectedChainText(part), ActionText(L"UPDATE_ERROR_PATCH_INFO"), 1);
  return true;
}

bool ActivityUpdate::InstallStep() {
  bool updatersOnly = patchInfo.archives.empty();
  if (!updatersOnly) updatersOnly = LauncherInfoSingle::GetLocked()->GetOptions().HasFlags(OPTION_FORCE_UPDATERS);
  if (!stateEntered) {
    Log(LOG_INFO, updatersOnly ? L"Apply updaters..." : L"Installing patches...");
    stateEntered = true;
    attempts = FetchAttempts(5);
  }
  if (!currentAction) {
    const String part = GetTargetName();
    auto install = std::make_unique<ActionInstall>(part, pvt_context);
    install->SetUpdatersOnly(updatersOnly);
    if (!updatersOnly) {
      for (const auto& archive : patchInfo.archives) install->AddPatch(archive->GetWorkFolder(part));
    }
    currentAction = std::move(install);
  }
  currentAction->Run();
  const bool failed = currentAction->IsFailed();
  if (!failed && !currentAction->IsFinished()) return false;
  updatersRan = updatersRan || static_cast<ActionInstall&>(*currentAction).UpdatersRan();
  currentAction.reset();
  if (failed) {
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnErrorOccurred(3); });
    return true;
  }
  stateEntered = false;
  innerState = PART_DONE;
  return false;
}
