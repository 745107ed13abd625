/*
 * Goes once through the files whose torrent download is finished, verifies each against the listed
 * checksum and moves it to its local path. A file with a wrong checksum is handed to the next
 * source of the fetch chain, if there is one. All the work is done in a single turn.
 */
#include "Actions/Integrity/IntegrityMoveStep.h"

#include "Actions/Fetch/FetchPlacement.h"
#include "Base/qxLog.h"

using qx::String;

StepResult IntegrityMoveStep::Run() {
  bool moved = true;
  for (auto& [index, file] : pvt_state.files) {
    if (!file->IsTorrentDownloaded()) continue;
    // One failure does not stop the loop: the other downloads are still put in place before the
    // step fails.
    if (!pvt_Move(*file)) moved = false;
  }
  return moved ? StepResult::Done : pvt_state.Fail(UpdateErrorCode::TorrentFailed);
}

bool IntegrityMoveStep::pvt_Move(IntegrityFile& file) {
  const String local = file.GetLocalPath();
  // The torrent's own hashes vouch for the torrent, not for the list.
  PlaceHooks hooks;
  hooks.wrongChecksum = [&file](std::uint32_t found) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                  L"checksum=%.0f",
                                  file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
  };
  hooks.right = [&file, &local] {
    Log(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", file.uniqueName, local));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  switch (VerifyAndPlace(PlaceRequest(file.GetDownloadPath(), local, file.checksum), hooks)) {
    case PlaceResult::Placed:
      pvt_state.MarkRepaired(file.size, true);
      file.MarkValid();
      return true;
    case PlaceResult::Rejected:
    // The content is of no use, but another source may bring the right one. Entering that source
    // counts as success here, since a later step can still repair the file.
    case PlaceResult::RemoveFailed: {
      const std::optional<FetchSource> next = pvt_state.chain.AfterFailure(file.fetch.source);
      if (!next) return false;
      file.Enter(*next);
      return true;
    }
    // The content was not the problem, so fetching it again from elsewhere would not help.
    case PlaceResult::MoveFailed:
    case PlaceResult::Stopped:
      break;
  }
  return false;
}
