// The update activity's stages and the end of a part: the preparation of the
// update folders, the clearing of old update files, the completion, the failure
// reports, the routines the steps share and the statistics bookkeeping.
#include <exception>

#include "Actions/ActionClearTempFiles.h"
#include "Actions/ActionClearUpdates.h"
#include "Actions/PageState.h"
#include "Actions/LauncherControl.h"
#include "Actions/PageState.h"
#include "Actions/LauncherControl.h"
#include "Activities/ActivityUpdate.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Stats/StatisticsCollector.h"

using qx::PatchInfo;
using qx::String;
using qx::utils::LauncherInfoSingle;
using qx::utils::PathVariables;

namespace {

PageState& Page() { return PageState::Current(); }
LauncherControl& Control() { return LauncherControl::Current(); }

// The message shown when a settings file cannot be written; it names the file the exception
// carries.
String SaveFailedText(const qx::Exception& error) {
  return String::Format(ActionText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                        String(qx::utils::WrapDialogPath(error.GetFile())));
}

// Whether the app type the completed parts reach lies further along the chain
// than the active one.
bool ReachedAppTypeMovesForward() {
  // Held to the end of the function, so the reached part and the active type are compared in one
  // consistent state.
  auto info = LauncherInfoSingle::GetLocked();
  const qx::Content& content = info->GetChainsConfig();
  const String reached = content.GetReachedPart();
  if (reached.empty()) return false;
  const String appType = content.GetPart(reached).GetAppType();
  const String active = content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  // With no active type, or only the initial one, any other reached type is a step forward, and no
  // positions need comparing.
  if (active.empty() || active == content.GetInitialAppType()) return true;
  // Position in the chain decides: a reached part at index 2 against an active one at index 1 is
  // forward, the reverse is not.
  return content.GetPartIndex(reached) > content.GetPartIndex(content.GetPartForAppType(active));
}

}  // namespace

// The name follows the stage: the two clearing stages share one, and during the parts stage it is
// the chain's current part, so it changes as the chain moves on. Read it before changing the stage
// if the old name is still needed.
String ActivityUpdate::GetTargetName() {
  switch (outerState) {
    case STAGE_PREPARE:
    case STAGE_CLEAR_OLD_FILES:
      return L"clear";
    case STAGE_PARTS:
      return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetCurrentPart();
    default:
      return String();
  }
}

String ActivityUpdate::GetTargetCaption() {
  switch (outerState) {
    case STAGE_PREPARE:
      return ActionText(L"UPDATE_TARGET_UPDATERS");
    case STAGE_PARTS:
      return qx::Content::GetSelectedChainText(GetTargetName());
    case STAGE_CLEAR_OLD_FILES:
      return ActionText(L"UPDATE_TARGET_CLEAR");
    default:
      return String();
  }
}

String ActivityUpdate::pvt_CaptionText(const wchar_t* id) {
  return String::Format(L"%s %s", GetTargetCaption(), ActionText(id));
}

// Searches in archive order, then volume order, so volumes are fetched in the order the answer
// lists them. Null means nothing in that state is left to fetch, which the HTTP step takes as its
// end.
PatchInfo::VolumePtr ActivityUpdate::FindVolumeToFetch(const PatchInfo::Archives& archives,
                                                       PatchInfo::ArchiveVolumeFile::VOLUME_FILE_STATE state) {
  for (const PatchInfo::ArchivePtr& archive : archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      if (volume->state == state && !volume->unpacked) return volume;
    }
  }
  return nullptr;
}

void ActivityUpdate::ReportDiskFull() {
  // The message names the drive that holds the patch folder, since that is where the volumes are
  // written.
  const String root = qx::utils::GetDriveRoot(PathVariables::Instance().GetPatchPath());
  Page().CriticalError(GetTargetCaption(),
                        String::Format(ActionText(L"APP_ERROR_DISK_FULL1").c_str(),
                                       String(qx::utils::WrapDialogPath(root.c_str()))),
                        2);
}

// Shows a failed download and records it in the statistics. A full disk takes precedence: errorId
// and errorCode are then ignored in favour of the disk-full message.
void ActivityUpdate::ReportDownloadFailure(bool diskFull, const wchar_t* errorId, int errorCode) {
  Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
  UpdateLaunchButtonState();
  if (diskFull) {
    ReportDiskFull();
  } else {
    Page().CriticalError(GetTargetCaption(), ActionText(errorId), errorCode);
  }
  StatisticsCollector::Report([](StatisticsCollector& collector) {
    collector.OnErrorOccurred(collector.GetReportPhase());
    collector.MarkInterrupted();
  });
}

void ActivityUpdate::PostClearProgress(Action& action) {
  if (!progress.IsSampleDue()) return;
  const double share = action.GetProgress() * 100.0;
  // Cut, not rounded, and capped: 0.457 shows 45, and anything from 1.0 up shows 100. At 0 nothing
  // is posted, so the opening text stays on the page.
  const std::int32_t percent = share >= 100.0 ? 100 : static_cast<std::int32_t>(share);
  if (percent != 0) {
    Page().SetProgressBar(percent, L"", nullptr);
    Page().SetStatusMsg(String::Format(pvt_CaptionText(L"UPDATE_TARGET_STATE_CLEAR_PROGRESS").c_str(), percent),
                         STATUS_TYPE_UNPACKING, 0);
  }
  progress.AddSample();
}

// Hands the action each entry of UpdatesData that does not belong to a kept part. The temp folder
// is not spared by itself, which is why Prepare makes it again afterwards.
void ActivityUpdate::CollectTempFiles(ActionClearTempFiles& action) {
  const String folder = String::Format(L"%s/%s/", PathVariables::Instance().GetWorkingDirUnc(), L"UpdatesData");
  qx::Content::StringList kept;
  {
    // The lock covers only the building of the list and is released before the folder is read.
    auto info = LauncherInfoSingle::GetLocked();
    const String lang = info->GetLang();
    for (const String& part : info->GetChainsConfig().GetKeptParts()) {
      // A language-dependent part has one folder per language, so only the current one is spared:
      // part "x" with language "en" keeps "x_en", while "x_de" is cleared.
      kept.push_back(qx::Content::IsLangDependentPart(part) ? String::Format(L"%s_%s", part, lang) : part);
    }
  }
  const qx::platform::Directory directory = qx::platform::Directory::Open(folder);
  std::vector<qx::platform::Directory::Entry> entries;
  // A folder that is missing or cannot be listed adds nothing, and the action simply has less to
  // clear.
  if (!directory.IsOpen() || !directory.List(entries)) return;
  for (const auto& entry : entries) {
    if (entry.name == L"." || entry.name == L"..") continue;
    if (std::find(kept.begin(), kept.end(), String(entry.name)) != kept.end()) continue;
    action.AddFile(folder + String(entry.name));
  }
}

// The turn shared by both clearing stages. The first call makes the action through start and sets
// up the page; each call, the first included, runs the action once and posts its progress. Once it
// returns true, the caller must drop currentAction and clear stateEntered, or the next stage would
// skip its own start and go on with the finished action.
bool ActivityUpdate::StepClearing(const wchar_t* logLine, const std::function<std::unique_ptr<Action>()>& start) {
  if (!stateEntered) {
    Log(LOG_INFO, logLine);
    currentAction = start();
    stateEntered = true;
    Page().SetProgressBar(100, L"", nullptr);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, true);
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_CLEAR_INIT"), STATUS_TYPE_UNPACKING, 0);
    progress.Reset();
  }
  currentAction->Run();
  PostClearProgress(*currentAction);
  return currentAction->IsFinished();
}

// Called turn after turn until it returns true. The folder is listed only on the first turn,
// inside the start function, so entries that appear later are not cleared.
bool ActivityUpdate::Prepare() {
  const bool finished =
      StepClearing(L"Clear directory with updates data, clear all non-part folders, including temp", [this] {
        auto action = std::make_unique<ActionClearTempFiles>(GetTargetName());
        CollectTempFiles(*action);
        return std::unique_ptr<Action>(std::move(action));
      });
  if (!finished) return false;

  const String temp = String::Format(L"%s/%s", PathVariables::Instance().GetWorkingDirUnc(), L"UpdatesData/temp");
  // Made only after the clearing is over, which may have removed it. A failure is logged and does
  // not hold up the update.
  try {
    qx::utils::SysCreateComplexFolder(temp, nullptr);
  } catch (const qx::Exception& error) {
    Log(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                  L"UpdatesData/temp", error.GetName(), error.GetDetail()));
  }
  Page().SetProgressBar(100, L"", nullptr);
  currentAction.reset();
  stateEntered = false;
  return true;
}

// Works like Prepare, but on the patch folder and with nothing to make afterwards.
bool ActivityUpdate::ClearOldFiles() {
  const bool finished = StepClearing(L"Clear old update files", [this] {
    auto action = std::make_unique<ActionClearUpdates>(GetTargetName());
    action->SetFolder(PathVariables::Instance().GetPatchPath());
    return std::unique_ptr<Action>(std::move(action));
  });
  if (!finished) return false;
  Page().SetProgressBar(100, L"", nullptr);
  currentAction.reset();
  stateEntered = false;
  return true;
}

// Closes one part and chooses what follows: another pass over the parts, the clearing stage, or
// the end of the run. True comes back when a restart was scheduled, when the settings could not be
// saved or when a repeated query was refused; otherwise the run goes on from the stage set here.
bool ActivityUpdate::FinishPart() {
  // Taken first, because the name depends on the stage, which may change below.
  const String part = GetTargetName();
  Log(LOG_INFO, String::Format(L"Update complete. part: \"%s\"", part));
  // Must be read before Reset empties the archives; the branches below depend on whether this pass
  // brought any packages.
  const bool hadArchives = !patchInfo.archives.empty();
  const bool installDone = updatersRan;
  // Reset empties the packages only: the versions and the parts' flags stay for the tests below.
  Reset();
  const bool isSystem = qx::Content::IsSystemPart(part);
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnPartUpdateFinished(); });
  innerState = PART_INIT;

  bool result = false;
  bool forcedUpdaters = LauncherInfoSingle::GetLocked()->GetOptions().HasFlags(OPTION_FORCE_UPDATERS);
  // The updaters were forced but this pass neither installed nor fetched anything. The flag is
  // cleared and saved before the parts are gone through again, so the next pass cannot land in
  // this branch once more.
  if (isSystem && forcedUpdaters && !installDone && !hadArchives) {
    LauncherInfoSingle::GetLocked()->GetOptions().ClearFlags(OPTION_FORCE_UPDATERS);
    SetOuterState(STAGE_PARTS);
    result = !SavePreferences();
  } else if (hadArchives || installDone) {
    if (isSystem) {
      // An install without packages leaves no target version, so the part's stored one is used and
      // the restart still carries a version.
      if (installDone && patchInfo.version_to.empty()) {
        patchInfo.version_to = LauncherInfoSingle::GetLocked()->GetValue(part);
      }
      // A system part ends the run with a restart. Its version is only handed to the restart here,
      // not stored as it is for the other parts below.
      Control().ScheduleRestartLauncher(1500, true, patchInfo.version_to.c_str());
      SavePreferences();
      result = true;
    } else {
      if (!patchInfo.version_to.empty()) {
        // Released at the end of this block, before SavePreferences locks the same object again.
        auto info = LauncherInfoSingle::GetLocked();
        info->SetValue(part, patchInfo.version_to);
        const String request = String::Format(L"integrity_%s", part);
        // A pending integrity request is renamed once its part is done: "integrity_x" becomes
        // "integrity_x_started". The save below writes this together with the new version.
        if (info->GetOptions().HasTarget(request)) {
          info->GetOptions().RemoveTarget(request);
          info->GetOptions().AddTarget(String::Format(L"integrity_%s_started", part));
        }
      }
      // Without a target version nothing was changed above, so the save is skipped and only the
      // repeated-query check decides.
      if (!patchInfo.version_to.empty() && !SavePreferences()) {
        result = true;
      } else if (pvt_RefuseRepeatedQuery(part)) {
        result = true;
      } else {
        SetOuterState(STAGE_PARTS);
      }
    }
  } else if (patchInfo.IsUpToDate()) {
    // Nothing was fetched or installed and the answer holds nothing newer, so the old update files
    // can go.
    SetOuterState(STAGE_CLEAR_OLD_FILES);
  }
  // Cleared last, since the up-to-date test, the stored value and the restart all read them.
  patchInfo.version_from.clear();
  patchInfo.version_to.clear();
  return result;
}

// The closing step of a good run. A missing client or a failed save is shown and keeps the tray
// notice and the idle-shutdown timer from being started; the launch count and the install mode are
// still updated in memory.
void ActivityUpdate::Complete() {
  Log(LOG_INFO, L"Update complete");
  Page().SetProgressBar(0, L"", nullptr);
  Page().SetStatusMsg(ActionText(L"UPDATE_STATE_NO_PATCHES"), STATUS_TYPE_COMPLETED, 0);
  bool failed = false;
  const String clientPath = PathVariables::Instance().GetClientFilePath();
  if (qx::utils::SysPathExists(clientPath)) {
    Page().SetProgressButton(PROGRESS_BUTTON_NONE, false);
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnGameInstallationFinished(); });
  } else {
    // The parts are done but the client's file is not there, so the page offers a retry, and the
    // hint suggests an integrity run when that recovery is shown, else a reinstall.
    Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
    Page().CloseClientAlert();
    const String hint = ActionText(qx::utils::IsIntegrityRecoveryShown() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                         : L"APP_ERROR_REINSTALL_GAME");
    const String text = String::Format(ActionText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(),
                                       qx::utils::EscapeHtml(PathVariables::Instance().GetClientFile()));
    Page().CriticalBox(ActionText(L"ALTV_APP_TITLE"), text, hint, 0);
    failed = true;
  }
  bool reached = false;
  std::int32_t autoUpdate = 0;
  {
    // Everything needed is read and changed under one lock, which is let go before the page is
    // called and the file saved.
    auto info = LauncherInfoSingle::GetLocked();
    reached = info->GetChainsConfig().HasReachedAppType();
    info->SetLaunchCount(info->GetLaunchCount() + 1);
    info->SetInstallModeEnabled(false);
    autoUpdate = info->GetAutoUpdate();
  }
  Page().LaunchButtonState(reached);
  try {
    LauncherInfoSingle::GetLocked()->Save(PathVariables::Instance().GetLauncherInfoFilePath());
  } catch (const qx::Exception& error) {
    Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(error), 0);
    failed = true;
  }
  // From here on the update counts as good.
  if (failed) return;
  if (autoUpdate != qx::utils::AUTO_UPDATE_DISABLED && Control().IsTrayCompanionAllowed()) {
    Control().SendTrayCommand(L"notify_update_succeed", Control().GetLauncherMode(), L"");
  }
  Control().ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
}

// Deletes the volume files of each archive that was not unpacked, so that they are not used again.
// Unpacked archives are left alone.
void ActivityUpdate::DeleteInvalidPatches() {
  // Destroyed first, so the action is no longer at work on the files while they are deleted.
  currentAction.reset();
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
    if (archive->IsUnpacked()) continue;
    String names;
    for (const auto& volume : archive->GetVolumes()) {
      if (!names.empty()) names += L", ";
      names += volume->name;
    }
    Log(LOG_WARNING, String::Format(L"Deletion of invalid patch: \"%s\".", names));
    for (const String& path : archive->GetVolumePaths()) {
      // Caught per file, so one that cannot be deleted does not keep the others.
      try {
        qx::utils::KillPathIfExists(path);
      } catch (const qx::Exception& error) {
        Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
      }
    }
  }
}

// False means the failure is already on the page. The launch button is then disabled outright,
// whatever the parts have reached.
bool ActivityUpdate::UpdateAppTypeFile() {
  try {
    LauncherInfoSingle::GetLocked()->GetChainsConfig().UpdateAppTypeFile();
    return true;
  } catch (const qx::Exception& error) {
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error), 0);
    Page().LaunchButtonState(false);
    return false;
  }
}

// False means the failure is already on the page; how the launch button is left depends on where
// the chain was heading.
bool ActivityUpdate::SaveAppTypeFile() {
  try {
    LauncherInfoSingle::GetLocked()->GetChainsConfig().SaveAppType();
    return true;
  } catch (const qx::Exception& error) {
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error), 0);
    // If the unsaved type would have moved the game forward, launching is blocked. Otherwise the
    // content goes back to the saved type, and the button follows what that leaves reached.
    if (ReachedAppTypeMovesForward()) {
      Page().LaunchButtonState(false);
    } else {
      OnQueryFailed();
      UpdateLaunchButtonState();
    }
    return false;
  }
}

// On failure the content is first restored from the saved app type and then the error is shown, so
// callers only need to stop when this returns false.
bool ActivityUpdate::SavePreferences() {
  try {
    LauncherInfoSingle::GetLocked()->Save(PathVariables::Instance().GetLauncherInfoFilePath());
    return true;
  } catch (const qx::Exception& error) {
    OnQueryFailed();
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(error), 0);
    return false;
  }
}

// Takes the chain back to the saved app type after a failed query or save. It returns whether that
// changed the content, and only then is the page's list refreshed.
bool ActivityUpdate::OnQueryFailed() {
  StatisticsCollector::Report(
      [](StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetPartPhase()); });
  const bool changed = LauncherInfoSingle::GetLocked()->GetChainsConfig().RestoreFromAppType();
  if (changed) Page().UpdateContentList();
  // Comes after the restore, because the button depends on the parts reached, which the restore
  // may have changed.
  UpdateLaunchButtonState();
  return changed;
}

void ActivityUpdate::UpdateLaunchButtonState() {
  // Enabled when the parts done so far give the game an app type to run.
  Page().LaunchButtonState(LauncherInfoSingle::GetLocked()->GetChainsConfig().HasReachedAppType());
}

// Hands the records of all finished downloads to the statistics as one batch; with none, nothing
// is reported. The records are not cleared here, so a second call would report them again.
void ActivityUpdate::SummariseDownloads() {
  if (downloadRecords.empty()) return;
  std::vector<StatisticsDownloadItem> items;
  for (const DownloadRecord& record : downloadRecords) {
    StatisticsDownloadItem item;
    item.patch_name = record.fileName;
    item.size = record.bytes;
    item.received_size = record.size;
    item.download_seconds = record.duration;
    item.method = record.transport;
    item.server = record.source;
    items.push_back(item);
  }
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.RecordPatches(items); });
}

// Adds one finished download to the current part's amount, unlike SummariseDownloads, which
// reports them all together.
void ActivityUpdate::AddDownloadBytes(const DownloadRecord& record) {
  StatisticsDownloadItem item;
  item.patch_name = record.fileName;
  item.size = record.bytes;
  item.received_size = record.size;
  item.download_seconds = record.duration;
  item.method = record.transport;
  item.server = record.source;
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.AddPartDownloadAmount(item); });
}

// Needs patchInfo filled from the update answer, since the phase is reported under its HTTP name.
void ActivityUpdate::StartDownloadPhase() {
  const String httpName = patchInfo.GetHttpName();
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.OnDownloadStarted(httpName); });
}

void ActivityUpdate::EndDownloadPhase() {
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnDownloadFinished(); });
}
