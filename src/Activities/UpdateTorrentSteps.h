#pragma once
// The BitTorrent steps of a part: the volumes' torrent files over HTTP, then the
// volumes through the fetch's BitTorrent source. A volume whose torrent file or
// torrent fails goes to the HTTP step, unless the transport is BitTorrent only,
// where the update stops with the torrent error. Each run does a bounded amount
// of work and never waits.
#include <cstdint>
#include <map>
#include <memory>

#include "Actions/FetchAttempts.h"
#include "Actions/TorrentFetch.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

namespace qx::http {
class http_request_data_helper;
}

class TorrentFilesStep : public UpdateStep {
 public:
  explicit TorrentFilesStep(UpdateRun& run);
  ~TorrentFilesStep() override;

  StepResult Run() override;

 private:
  // Starts the next volume's torrent file; false when none is left.
  bool pvt_RequestNext();
  // What the finished request brought; false when the update stops.
  bool pvt_OnFetched(qx::http::http_request_data_helper& transfer);
  bool pvt_OnFailed(const qx::Alert& error, bool fallsBack);
  // Writes the answer as the volume's torrent file; false when it could not be kept.
  bool pvt_Keep(qx::http::http_request_data_helper& transfer);

  UpdateRun& pvt_run;
  std::unique_ptr<qx::http::http_request_data_helper> pvt_transfer;
  // The attempts at the current torrent file.
  FetchAttempts pvt_attempts;
  qx::PatchInfo::VolumePtr pvt_volume;
  bool pvt_entered = false;
};

class TorrentDownloadStep : public UpdateStep {
 public:
  explicit TorrentDownloadStep(UpdateRun& run);
  ~TorrentDownloadStep() override;

  StepResult Run() override;

 private:
  // Adds the volumes with a torrent file; false, with the failure shown, when a
  // refused torrent may not fall back.
  bool pvt_Start();
  // False when the event ends the update.
  bool pvt_OnEvent(const TorrentFetch::Event& event, bool& diskFull);
  void pvt_OnComplete(const qx::Alert& alert, const qx::PatchInfo::VolumePtr& volume);
  void pvt_PostProgress();
  // The bytes of the part's volumes on disk: whole ones, and what the torrents have.
  std::uint64_t pvt_DoneBytes() const;
  // Whatever did not come by BitTorrent comes over HTTP next.
  void pvt_Finish();

  UpdateRun& pvt_run;
  std::unique_ptr<TorrentFetch> pvt_fetch;
  // The torrent id of each volume still coming.
  std::map<std::int32_t, qx::PatchInfo::VolumePtr> pvt_volumes;
  bool pvt_entered = false;
};
