// The update activity's unpack step: every downloaded package of the part is
// unpacked into its work folder by one unpack action and marked with its
// ".unpack" file; an unusable package goes back to be fetched over HTTP.
#include "Actions/ActionUnpack.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Actions/PageState.h"
#include "Activities/ActivityUpdate.h"
#include "Stats/StatisticsCollector.h"

#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"
#include "Platform/File.h"

using qx::PatchInfo;
using qx::String;
using Volume = qx::PatchInfo::ArchiveVolumeFile;

namespace {

PageState& Page() { return PageState::Current(); }

// The kind of an archive or data failure (the package itself is unusable).
constexpr std::int32_t kUnusablePackage = 1;

String PatchDriveRoot() {
  return String(
      qx::utils::WrapDialogPath(qx::utils::GetDriveRoot(qx::utils::PathVariables::Instance().GetPatchPath()).c_str()));
}

// The whole archive is given up, not a single volume: its unpacked flag is cleared and all its
// volumes are set to be fetched over HTTP.
void MarkUnusable(PatchInfo::PatchArchive& archive) {
  archive.SetUnpacked(false);
  archive.SetVolumesState(Volume::STATE_HTTP);
}

}  // namespace

// The first call opens every package in a new action; that call and the later ones run it, handle
// its alerts and show progress. An empty currentAction is what marks a first call. True without
// done means "call again"; false comes together with done.
bool ActivityUpdate::pvt_UnpackPatches(bool& done) {
  const String part = GetTargetName();
  if (!currentAction) {
    bool ok = true;
    bool invalid = false;
    // Held locally until every package has been accepted. If one is refused, currentAction stays
    // empty and the half-filled action is destroyed on return.
    auto action = std::make_unique<ActionUnpack>(part, pvt_context);
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
      // The marker is written below when a package's completion is handled, so one found here
      // points to an earlier unpacking. The action is told of it through the last argument of
      // AddPackage.
      const bool markerExists = qx::utils::SysPathExists(archive->GetUnpackMarkerPath(part));
      if (markerExists) {
        StatisticsCollector::ReportInterrupted();
      }
      const std::int32_t id = action->AddPackage(archive, archive->GetWorkFolder(part), markerExists);
      if (id == -1) {
        ok = false;
        // The reason for a refusal is the action's next alert. It may be missing, which is why the
        // log line below tests it; the cast of a null pointer simply gives null.
        const std::unique_ptr<qx::Alert> alert = action->PopAlert();
        const auto* error = dynamic_cast<const qx::unpack_error*>(alert.get());
        // Only an unusable package is sent back to be fetched. Other causes, such as a file that
        // can't be opened, leave the archive's states as they are.
        if (error != nullptr && error->GetErrorValue() == kUnusablePackage) {
          MarkUnusable(*archive);
          dropInvalidPatches = true;
          invalid = true;
          Log(LOG_ERROR, String::Format(L"7-Zip extract error in patch \"%s\"", archive->GetName()));
        } else {
          String volumes;
          for (const auto& volume : archive->GetVolumes()) {
            if (!volumes.empty()) volumes += L", ";
            volumes += volume->name;
          }
          Log(LOG_ERROR, String::Format(L"open patch file. name: \"%s\", what: %s, wsg: %s", volumes,
                                        alert ? String(alert->GetName()) : String(),
                                        alert ? alert->GetDetail() : String()));
        }
        // The first refusal ends the loop, so the archives after it are neither opened nor marked.
        break;
      }
      // Alerts carry only the id, and this map leads them back to their archive.
      patchInfo.unpack_archives[id] = archive;
      Log(LOG_INFO, String::Format(L"open patch file. name=\"%s\", size=%.0f, uncompressed_size=%.0f",
                                   archive->GetName(), static_cast<double>(archive->GetSize()),
                                   static_cast<double>(action->GetPackageSize(id))));
      StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
    }
    if (!ok) {
      Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
      UpdateLaunchButtonState();
      if (invalid) {
        Page().WarningBox(GetTargetCaption(), ActionText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
      } else {
        Page().CriticalError(GetTargetCaption(), ActionText(L"UPDATE_ERROR_UNPACK_PATCH"), 3);
      }
      StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnErrorOccurred(2); });
      // Ids of packages accepted before the refusal belong to the discarded action and must not
      // meet the next one's alerts.
      patchInfo.unpack_archives.clear();
      done = true;
      return false;
    }
    currentAction = std::move(action);
    Page().SetProgressBar(0, L"", nullptr);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_UNPACK_INIT"), STATUS_TYPE_UNPACKING, 0);
    progress.Reset();
  }

  // Run first, then take the alerts that are waiting. The loop ends when the queue is empty or at
  // the first failure; alerts still queued after a failure go with the action.
  currentAction->Run();
  bool keepGoing = true;
  bool diskFull = false;
  bool invalid = false;
  while (keepGoing) {
    const std::unique_ptr<qx::Alert> alert = currentAction->PopAlert();
    if (!alert) break;
    const auto id = static_cast<std::int32_t>(alert->GetContext());
    const auto listed = patchInfo.unpack_archives.find(id);
    if (alert->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      // Other progress alerts need no work here, and a completion for an id that is not listed has
      // no archive to mark.
      if (dynamic_cast<const qx::unpack_complete_alert*>(alert.get()) == nullptr ||
          listed == patchInfo.unpack_archives.end()) {
        continue;
      }
      const String marker = listed->second->GetUnpackMarkerPath(part);
      try {
        // The marker is empty: creating it is one step, so a run killed here leaves it
        // whole or absent, and never a temporary sibling behind.
        qx::platform::File created = qx::platform::File::Open(marker, qx::platform::File::Access::Write,
                                                              qx::platform::File::Disposition::CreateAlways);
        // A failed open and a failed flush both become an exception, so one handler logs them and
        // stops the step. The flush comes before the package is counted as extracted.
        if (!created || !created.Flush()) QX_THROW_SYS(qx::platform::GetLastError());
        Log(LOG_INFO, String::Format(L"patch file extracted. name: \"%s\"", listed->second->GetName()));
        patchInfo.unpack_archives.erase(listed);
      } catch (const qx::Exception& error) {
        Log(LOG_ERROR, String::Format(L"Can't create .unpack file. path: \"%s\", what: %s, msg: %s", marker,
                                      error.GetName(), error.GetDetail()));
        // Without its marker a later run could not tell that this package was unpacked, so a
        // failed marker fails the whole step.
        keepGoing = false;
      }
      continue;
    }
    if (alert->GetCategory() != qx::ALERT_CATEGORY_ERROR) continue;
    // A full disk says nothing against the package, so its volumes keep their states and are not
    // fetched again.
    if (dynamic_cast<const qx::file_disk_full_error*>(alert.get()) != nullptr) {
      diskFull = true;
      Log(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: (disk \"%s\" is full) %s", alert->GetName(),
                                    qx::utils::GetDriveRoot(qx::utils::PathVariables::Instance().GetPatchPath()),
                                    alert->GetDetail()));
    } else {
      const auto* error = dynamic_cast<const qx::unpack_error*>(alert.get());
      // An alert that is not an unpack_error gives 0, which differs from kUnusablePackage and so
      // leaves the package alone.
      const std::int32_t number = error != nullptr ? error->GetErrorValue() : 0;
      if (listed != patchInfo.unpack_archives.end()) {
        Log(LOG_ERROR, String::Format(L"patch extraction. name: \"%s\", what: %s, msg: %s", listed->second->GetName(),
                                      alert->GetName(), alert->GetDetail()));
        if (number == kUnusablePackage) {
          MarkUnusable(*listed->second);
          dropInvalidPatches = true;
          invalid = true;
        }
      } else {
        Log(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: %s", alert->GetName(), alert->GetDetail()));
      }
    }
    keepGoing = false;
  }

  if (progress.IsSampleDue()) {
    // The fraction is cut, not rounded: 0.426 gives 42. Below 0.01 it gives 0, and the initial
    // caption stays up.
    const std::int32_t percent = static_cast<std::int32_t>(currentAction->GetProgress() * 100.0);
    if (percent != 0) {
      Page().SetProgressBar(percent, L"", nullptr);
      // The caption is itself the format string, so each translation needs a placeholder for the
      // percentage.
      Page().SetStatusMsg(String::Format(pvt_CaptionText(L"UPDATE_TARGET_STATE_UNPACK_PROGRESS").c_str(), percent),
                           STATUS_TYPE_UNPACKING, 0);
    }
    progress.AddSample();
  }

  // Reached with the alerts already drained, so a finished action has had its completions marked
  // before it is released. Success and failure share this cleanup; only failure goes on to the
  // messages.
  if (!keepGoing || currentAction->IsFinished()) {
    patchInfo.unpack_archives.clear();
    currentAction.reset();
    done = true;
    if (!keepGoing) {
      Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
      UpdateLaunchButtonState();
      // The first error ends the alert loop, so at most one of the two flags is set; with neither,
      // the general unpack message is shown.
      if (diskFull) {
        Page().CriticalError(GetTargetCaption(),
                              String::Format(ActionText(L"APP_ERROR_DISK_FULL1").c_str(), PatchDriveRoot()), 3);
      } else if (invalid) {
        Page().WarningBox(GetTargetCaption(), ActionText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
      } else {
        Page().CriticalError(GetTargetCaption(), ActionText(L"UPDATE_ERROR_UNPACK_PATCH"), 3);
      }
      StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnErrorOccurred(2); });
    }
  }
  return keepGoing;
}
