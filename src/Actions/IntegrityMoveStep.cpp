/*
 * Puts the originals fetched by torrent in their place in the game folder, after comparing each
 * with the checksum of the check list. A file that fails does not stop the loop, so the others are
 * still moved before the step reports the failure.
 */
#include "Actions/IntegrityMoveStep.h"

#include "Base/qxFileOps.h"
#include "Base/qxLog.h"

using qx::String;

StepResult IntegrityMoveStep::Run() {
  bool moved = true;
  for (auto& [index, file] : pvt_state.files) {
    if (file->fetch != FetchStage::TorrentDownloaded) continue;
    if (!pvt_Move(*file)) moved = false;
  }
  return moved ? StepResult::Done : pvt_state.Fail(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
}

bool IntegrityMoveStep::pvt_Move(IntegrityFile& file) {
  const String download = file.GetDownloadPath();
  const String local = file.GetLocalPath();
  // The torrent's own hashes vouch for the torrent, not for the list.
  std::uint32_t found = 0;
  if (!IntegrityCheckState::HasListedChecksum(download, file, &found)) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                  L"checksum=%.0f",
                                  file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
    // A download that cannot be deleted is only logged; it does not change what happens to the
    // file next.
    try {
      qx::utils::KillFileSafe(download);
    } catch (const qx::Exception& error) {
      integrity::LogAlertException(LOG_ERROR, error);
    }
    if (!pvt_state.fetchSettings.FallsBack()) return false;
    // Queued for HTTP, the file no longer counts as a failure of this step.
    file.fetch = FetchStage::HttpQueued;
    return true;
  }
  Log(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", file.uniqueName, local));
  try {
    qx::utils::MoveFileSafe(download, local);
    // Both marks come after the move, so a move that throws leaves the repaired bytes and the
    // file's state as they were.
    pvt_state.MarkRepaired(file.size, true);
    file.MarkValid();
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
    return false;
  }
  return true;
}
