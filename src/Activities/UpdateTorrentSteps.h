#pragma once
// The BitTorrent steps of a part: the volumes' torrent files over HTTP, then the
// volumes through the fetch's BitTorrent source. A volume whose torrent file or
// torrent fails goes to the HTTP step, unless the transport is BitTorrent only,
// where the update stops with the torrent error. Each takes the answer and hands
// it on with its volumes' sources moved on; each turn does a bounded amount of
// work and never waits.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/FetchAttempts.h"
#include "Actions/FetchChain.h"
#include "Actions/HttpFetchJob.h"
#include "Actions/TorrentFetch.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

// The torrent files come a few side by side, each with its attempts and held to
// a low-speed floor rather than a deadline: a part of hundreds of volumes takes
// what it takes while every file moves, and a drip counts as stalled. With HTTP
// allowed, the first torrent file that fails by time says the origin is too slow
// for them: every volume whose torrent file is not there yet goes to HTTP at
// once. With BitTorrent only, the last failed attempt of any file stops the update.
class TorrentFilesStep : public UpdateStep {
 public:
  // The torrent files fetched at once.
  static constexpr std::size_t kParallel = 4;

  TorrentFilesStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentFilesStep() override;

  std::optional<UpdateError> Begin() override;
  StepTurn Run() override;

 private:
  // One volume's torrent file on its way, through the fetch's HTTP source.
  struct Fetch {
    qx::PatchInfo::VolumePtr volume;
    std::unique_ptr<HttpFetchJob> job;
    bool left = false;  // its volume went to HTTP while the job could go on
  };

  // Queues the volumes without torrent file.
  void pvt_Begin();
  // Starts the attempts due and the next volumes, as far as there is room; false
  // when the update stops.
  bool pvt_StartFetches();
  // Steps the fetch and takes what happened; false when the update stops.
  bool pvt_Step(Fetch& fetch);
  bool pvt_OnOutcome(Fetch& fetch, const HttpFetchJob::Outcome& outcome);
  bool pvt_OnFailed(const Fetch& fetch, const qx::Alert& error, bool again);
  // A torrent file failed by time while HTTP is allowed: its volume goes to HTTP,
  // and so do the others once this round of steps is over.
  void pvt_OnSlow(Fetch& fetch, const qx::Alert& error);
  // Every volume whose torrent file is not there yet goes to HTTP; the requests
  // still running are asked to end.
  void pvt_LeaveSlowOrigin();
  // The torrent file came but could not be kept: it falls back at once.
  bool pvt_OnUnkept(const Fetch& fetch, const qx::Alert* error);
  // Takes the fetches that are over out of the list.
  void pvt_DropOver();
  // Asks every request still running to end, without waiting for it.
  void pvt_StopAll();
  StepTurn pvt_Fail();

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::deque<qx::PatchInfo::VolumePtr> pvt_waiting;
  std::vector<Fetch> pvt_fetches;
  // Requests asked to end when their volumes went to HTTP: kept, never stepped
  // again, until the step goes.
  std::vector<Fetch> pvt_leaving;
  // A torrent file failed by time while HTTP is allowed.
  bool pvt_slowOrigin = false;
};

class TorrentDownloadStep : public UpdateStep {
 public:
  TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentDownloadStep() override;

  std::optional<UpdateError> Begin() override;
  StepTurn Run() override;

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
  UpdateAnswer pvt_answer;
  std::unique_ptr<TorrentFetch> pvt_fetch;
  // The torrent id of each volume still coming.
  std::map<std::int32_t, qx::PatchInfo::VolumePtr> pvt_volumes;
};
