#include "Activities/UpdateStep.h"

UpdateStepId UpdateStep::Next() const { return FollowingStep(pvt_id); }

UpdateStepId FollowingStep(UpdateStepId step) {
  switch (step) {
    case UpdateStepId::Prepare:
      return UpdateStepId::PartStart;
    // The start of the system part whose updaters are forced chooses the install.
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
