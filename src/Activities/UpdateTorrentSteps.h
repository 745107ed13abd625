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
class TorrentFilesStep : public UpdateStep, private FetchListener {
 public:
  // The torrent files fetched at once.
  static constexpr std::size_t kParallel = 4;

  TorrentFilesStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentFilesStep() override;

  std::optional<UpdateError> Begin() override;
  StepTurn Run() override;

 private:
  void TorrentFileStarted(std::size_t file, std::int32_t attempt) override;
  void TorrentFileArrived(std::size_t file, const HttpFetchJob::Outcome& outcome) override;
  void TorrentFileFailed(std::size_t file, const HttpFetchJob::Outcome& outcome, bool again) override;
  void TorrentFileLeft(std::size_t file, bool requested) override;

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
};

class TorrentDownloadStep : public UpdateStep, private FetchListener {
 public:
  TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer);
  ~TorrentDownloadStep() override;

  std::optional<UpdateError> Begin() override;
  StepTurn Run() override;

 private:
  void TorrentAdded(std::size_t file) override;
  void TorrentRefused(std::size_t file, bool fellBack) override;
  void TorrentsStarted() override;
  void TorrentNews(std::optional<std::size_t> file, const qx::Alert& alert) override;
  void TorrentComplete(std::size_t file, const qx::Alert& alert) override;
  void TorrentFailed(std::size_t file, const qx::Alert& alert, bool final) override;
  bool SessionFailed(std::int32_t id, const qx::Alert& alert) override;
  void Progress(const FetchProgress& progress) override;

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
  // A refused torrent that may not fall back ended the step.
  bool pvt_refused = false;
};
