#pragma once
// Finding a source for every damaged file: its torrent file, or a look at the
// file itself over HTTP when the transport is HTTP or the torrent is missing,
// both through FetchRun as the update fetches its torrent files. The requests go
// several at once. Once a torrent file runs out of time, the origin is taken as
// too slow for the others: they are looked at over HTTP at once, so a slow origin
// holds the check for one deadline, not one per file. Each look at a file has its
// own deadline, so a slow service that keeps answering is asked about every file.
// One that lets a look run out of time while it has answered none for as long is
// taken as stalled: the looks not yet answered are not sent, and their files stay
// unrepaired, as when a look fails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Actions/FetchRun.h"
#include "Actions/IntegrityCheckState.h"
#include "Actions/IntegrityStep.h"

class IntegritySourceStep : public IntegrityStep, private FetchListener {
 public:
  explicit IntegritySourceStep(IntegrityCheckState& state) : pvt_state(state) {}
  ~IntegritySourceStep() override;

  StepResult Run() override;

 private:
  // How the answers read so far leave the search.
  enum class Answers {
    Pending,   // all usable so far
    NotFound,  // the service does not have a file: the repair is given up
    Refused,   // a torrent that cannot be had, and no other way is allowed
    DiskFull,  // as Refused, for a torrent file that found no room on its disk
  };

  // Queues the damaged files; false when there is none.
  bool pvt_Begin();
  // Each file's state as the fetch has it.
  void pvt_HandOn();

  void RequestPrepared(std::size_t file) override;
  void TorrentFileArrived(std::size_t file) override;
  void TorrentFileFailed(std::size_t file, const HttpFetchJob::Outcome& outcome, bool again) override;
  void TorrentFileLeft(std::size_t file, bool requested) override;
  void LookAnswered(std::size_t file) override;
  bool LookFailed(std::size_t file, const HttpFetchJob::Outcome& outcome) override;
  void LookNotSent(std::size_t file) override;

  IntegrityCheckState& pvt_state;
  std::unique_ptr<FetchRun> pvt_fetch;
  std::vector<IntegrityFile*> pvt_files;
  // The id of each file's request on its way, as the log counts them from 1.
  std::vector<std::uint32_t> pvt_ids;
  // The file's look failed: it stays waiting for it.
  std::vector<bool> pvt_lookFailed;
  std::uint32_t pvt_lastId = 0;
  Answers pvt_answers = Answers::Pending;
};
