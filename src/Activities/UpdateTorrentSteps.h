#pragma once
// The BitTorrent steps of a part: the volumes' torrent files over HTTP, then the
// volumes through the fetch's BitTorrent source, both driven by FetchRun. A
// volume whose torrent file or torrent fails goes to the HTTP step, unless the
// transport is BitTorrent only, where the update stops with the torrent error.
// Each takes the answer and hands it on with its volumes' sources moved on; each
// turn does a bounded amount of work and never waits: the next comes when a
// transfer or the torrent session wakes the run, or when the fetch is due.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Actions/Fetch/FetchRun.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Activities/UpdateVolumeFetch.h"

// The torrent files come a few side by side, each with its attempts and held to
// a low-speed floor rather than a deadline: a part of hundreds of volumes takes
// what it takes while every file moves, and a drip counts as stalled. With HTTP
// allowed, the first torrent file that fails by time says the origin is too slow
// for them: every volume whose torrent file is not there yet goes to HTTP at
// once. With BitTorrent only, the last failed attempt of any file stops the update.
class TorrentFilesStep : public UpdateStepOf<UpdateStepId::TorrentFiles> {
 public:
  // The torrent files fetched at once.
  static constexpr std::size_t kParallel = 4;

  TorrentFilesStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentFilesStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
};

class TorrentDownloadStep : public UpdateStepOf<UpdateStepId::TorrentDownload> {
 public:
  TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentDownloadStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  // A volume came whole: its download record, for the statistics.
  void pvt_Record(std::size_t file, const qx::Alert& alert);

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
};
