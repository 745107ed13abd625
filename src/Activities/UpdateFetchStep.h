#pragma once
// The fetch of a part's volumes: one stage that drives one FetchRun through its
// sources in order. First the volumes' torrent files over HTTP, then the volumes
// through the fetch's BitTorrent source, then over HTTP with resume whatever did
// not come by BitTorrent; with HTTP alone only the last, and the torrent session
// is never opened. A volume whose torrent file or torrent fails goes to HTTP,
// unless the transport is BitTorrent only, where the update stops with the
// torrent error. Each source logs its beginning, and the two downloads tell their
// beginning and end, as they come. The stage takes the answer and hands it on with
// every volume whole; each turn does a bounded amount of work and never waits: the
// next comes when a transfer or the torrent session wakes the run, or when the
// fetch is due.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Actions/Fetch/FetchRun.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Activities/UpdateVolumeFetch.h"

class FetchStep : public UpdateStepOf<UpdateStepId::Fetch> {
 public:
  // The torrent files come a few side by side, each with its attempts and held to
  // a low-speed floor rather than a deadline: a part of hundreds of volumes takes
  // what it takes while every file moves, and a drip counts as stalled. With HTTP
  // allowed, the first torrent file that fails by time says the origin is too slow
  // for them: every volume whose torrent file is not there yet goes to HTTP at
  // once. With BitTorrent only, the last failed attempt of any file stops the update.
  static constexpr std::size_t kTorrentFilesAtOnce = 4;

  FetchStep(UpdateRun& run, UpdateAnswer answer);
  ~FetchStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  enum class Source { TorrentFiles, Torrents, Http };

  // Each source's beginning, and its turns until it is done (then the next
  // source's turn comes in the same turn of the run).
  void pvt_Begin(Source source);
  StepTurn pvt_TorrentFiles();
  StepTurn pvt_Torrents();
  StepTurn pvt_Http();
  // The bytes of the part's volumes beyond those done.
  std::uint64_t pvt_StillToFetch(std::uint64_t done) const;
  // A volume came whole: its download record, for the statistics.
  void pvt_RecordTorrent(std::size_t file, const qx::Alert& alert);
  void pvt_RecordHttp(std::size_t file, const qx::http::ResponseInfo& transfer);

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  Source pvt_source = Source::TorrentFiles;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
};
