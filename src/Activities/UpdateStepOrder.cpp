#include "Activities/UpdateStepOrder.h"

#include "Activities/UpdateClearSteps.h"
#include "Activities/UpdateCompleteStep.h"
#include "Activities/UpdateHttpStep.h"
#include "Activities/UpdateInstallSteps.h"
#include "Activities/UpdateQuerySteps.h"
#include "Activities/UpdateTorrentSteps.h"
#include "Activities/UpdateUnpackStep.h"

UpdateStepId UpdateStep::Next() const { return FollowingStep(pvt_id); }

UpdateStepId FollowingStep(UpdateStepId step) {
  switch (step) {
    case UpdateStepId::Prepare:
      return UpdateStepId::PartStart;
    // A part whose updaters are forced goes to the install instead.
    case UpdateStepId::PartStart:
    case UpdateStepId::PartIntegrity:
      return UpdateStepId::PartQuery;
    // The query chooses: the integrity of a part that needs it, the end of a part that
    // is up to date, the HTTP download when the transport is HTTP only, the unpack when
    // every volume is there; else the torrent files.
    case UpdateStepId::PartQuery:
      return UpdateStepId::TorrentFiles;
    case UpdateStepId::TorrentFiles:
      return UpdateStepId::TorrentDownload;
    // Whatever did not come by BitTorrent comes over HTTP.
    case UpdateStepId::TorrentDownload:
      return UpdateStepId::HttpDownload;
    case UpdateStepId::HttpDownload:
      return UpdateStepId::Unpack;
    case UpdateStepId::Unpack:
      return UpdateStepId::Install;
    case UpdateStepId::Install:
      return UpdateStepId::PartFinish;
    // The end of a part chooses: the next part, the clearing once all are up to date,
    // the end when the launcher restarts, or nothing.
    case UpdateStepId::PartFinish:
      return UpdateStepId::PartStart;
    case UpdateStepId::ClearOldFiles:
      return UpdateStepId::Complete;
    case UpdateStepId::Complete:
    case UpdateStepId::End:
      return UpdateStepId::End;
    case UpdateStepId::Idle:
      return UpdateStepId::Idle;
  }
  return UpdateStepId::End;
}

std::unique_ptr<UpdateStep> MakeUpdateStep(UpdateStepId step, UpdateRun& run) {
  switch (step) {
    case UpdateStepId::Prepare:
      return std::make_unique<PrepareStep>(run);
    case UpdateStepId::ClearOldFiles:
      return std::make_unique<ClearOldFilesStep>(run);
    case UpdateStepId::Complete:
      return std::make_unique<CompleteStep>();
    case UpdateStepId::PartStart:
      return std::make_unique<PartStartStep>(run);
    case UpdateStepId::PartIntegrity:
      return std::make_unique<PartIntegrityStep>(run);
    case UpdateStepId::PartQuery:
      return std::make_unique<PartQueryStep>(run);
    case UpdateStepId::TorrentFiles:
      return std::make_unique<TorrentFilesStep>(run);
    case UpdateStepId::TorrentDownload:
      return std::make_unique<TorrentDownloadStep>(run);
    case UpdateStepId::HttpDownload:
      return std::make_unique<HttpDownloadStep>(run);
    case UpdateStepId::Unpack:
      return std::make_unique<UnpackStep>(run);
    case UpdateStepId::Install:
      return std::make_unique<InstallStep>(run);
    case UpdateStepId::PartFinish:
      return std::make_unique<PartFinishStep>(run);
    case UpdateStepId::Idle:
    case UpdateStepId::End:
      return nullptr;
  }
  return nullptr;
}
