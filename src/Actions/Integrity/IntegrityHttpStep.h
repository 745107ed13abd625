#pragma once
// The HTTP downloads of the originals still missing: an earlier download of the
// right content is used as it is, a shorter one resumed; each download is put in
// place when its size and checksum are right. The check is complete only when
// every listed file is valid at the end. The downloads go one after another
// through FetchRun, each with one attempt.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Fetch/FetchRun.h"
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityHttpStep : public IntegrityStep, private FetchListener {
 public:
  explicit IntegrityHttpStep(IntegrityCheckState& state) : pvt_state(state) {}
  ~IntegrityHttpStep() override;

  StepResult Run() override;

 private:
  // Where the downloads stand.
  enum class Downloads {
    Pending,   // some are still running or queued
    Over,      // none is left
    NotFound,  // the service does not have a file: the repair is given up
    Failed,    // a file could not be fetched or put in place
    DiskFull,  // a download found no room on its disk
  };
  // What an earlier download of a file is good for.
  enum class EarlierDownload { Placed, Fetch, Failed };

  // Queues the files to fetch; Over when none is left to fetch.
  Downloads pvt_QueueFiles();
  EarlierDownload pvt_UseEarlierDownload(IntegrityFile& file);
  void pvt_Begin();
  // Logs the requests prepared, a window of files ahead of the one on its way.
  void pvt_Prepare(std::size_t upTo);
  // A finished download: put in place when its size and checksum are right.
  Downloads pvt_PlaceDownload(std::uint32_t id, IntegrityFile& file);
  StepResult pvt_End(Downloads downloads, std::uint64_t stillToFetch = 0);
  // The text of a failure when a file is still not valid at the end; null when all are.
  // The failure when a file is still not valid at the end; none when all are.
  std::optional<UpdateErrorCode> pvt_UnrepairedFailure() const;

  void HttpFailed(std::size_t file, const HttpFetchJob::Outcome& outcome) override;
  bool HttpComplete(std::size_t file, const HttpFetchJob::Outcome& outcome) override;
  void Progress(const FetchProgress& progress) override;

  IntegrityCheckState& pvt_state;
  std::unique_ptr<FetchRun> pvt_fetch;
  // The files to fetch, in order: a file's request id is its place, from 1.
  std::vector<IntegrityFile*> pvt_queue;
  // What each holds of an earlier, shorter download, which is resumed.
  std::vector<std::uint64_t> pvt_resumed;
  std::size_t pvt_prepared = 0;
  Downloads pvt_downloads = Downloads::Pending;
  std::uint64_t pvt_validBytesAtStart = 0;
};
