#pragma once
// The BitTorrent steps of a part: the volumes' torrent files over HTTP, then the
// volumes through the fetch's BitTorrent source. A volume whose torrent file or
// torrent fails goes to the HTTP step, unless the transport is BitTorrent only,
// where the update stops with the torrent error. Each run does a bounded amount
// of work and never waits.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/FetchAttempts.h"
#include "Actions/FetchChain.h"
#include "Actions/FetchDeadline.h"
#include "Actions/HttpFetchJob.h"
#include "Actions/TorrentFetch.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

// The torrent files come a few side by side, all under one deadline for the
// part: an origin too slow for them holds the update that long whatever the
// number of volumes, and the volumes whose torrent file is not there by then go
// to HTTP (or, with BitTorrent only, the update stops).
class TorrentFilesStep : public UpdateStep {
 public:
  // The torrent files fetched at once.
  static constexpr std::size_t kParallel = 4;

  explicit TorrentFilesStep(UpdateRun& run);
  ~TorrentFilesStep() override;

  StepResult Run() override;

 private:
  // One volume's torrent file on its way, through the fetch's HTTP source.
  struct Fetch {
    qx::PatchInfo::VolumePtr volume;
    std::unique_ptr<HttpFetchJob> job;
  };

  // Queues the volumes without torrent file and starts the part's deadline.
  void pvt_Begin();
  // Starts the attempts due and the next volumes, as far as there is room; false
  // when the update stops.
  bool pvt_StartFetches();
  // Steps the fetch and takes what happened; false when the update stops.
  bool pvt_Step(Fetch& fetch);
  bool pvt_OnOutcome(const Fetch& fetch, const HttpFetchJob::Outcome& outcome);
  bool pvt_OnFailed(const Fetch& fetch, const qx::Alert& error, bool again);
  // The torrent file came but could not be kept: it falls back at once.
  bool pvt_OnUnkept(const Fetch& fetch, const qx::Alert* error);
  // Takes the fetches that are over out of the list.
  void pvt_DropOver();
  // A volume whose torrent file the deadline left no time for; false when the update stops.
  bool pvt_GiveUp(const qx::PatchInfo::VolumePtr& volume);
  // Asks every request still running to end, without waiting for it.
  void pvt_StopAll();
  StepResult pvt_Fail();

  UpdateRun& pvt_run;
  std::deque<qx::PatchInfo::VolumePtr> pvt_waiting;
  std::vector<Fetch> pvt_fetches;
  std::optional<FetchDeadline> pvt_deadline;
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
