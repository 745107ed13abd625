#pragma once
// The HTTP downloads of the originals still missing: an earlier download of the
// right content is used as it is, a shorter one resumed; each download is put in
// place when its size and checksum are right. The check is complete only when
// every listed file is valid at the end.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Actions/HttpFetchQueue.h"
#include "Actions/IntegrityCheckState.h"
#include "Actions/IntegrityStep.h"

class IntegrityHttpStep : public IntegrityStep {
 public:
  explicit IntegrityHttpStep(IntegrityCheckState& state) : pvt_state(state) {}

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
  void pvt_AddRequests();
  Downloads pvt_OnOutcome(const HttpFetchQueue::Outcome& outcome);
  // A finished download: put in place when its size and checksum are right.
  Downloads pvt_PlaceDownload(std::uint32_t id, IntegrityFile& file);
  void pvt_PostProgress();
  // The bytes still to fetch once the disk is full: known only while the downloads run.
  StepResult pvt_End(Downloads downloads, std::uint64_t stillToFetch = 0);
  // The text of a failure when a file is still not valid at the end; null when all are.
  FailureCategory pvt_UnrepairedFailure() const;

  IntegrityCheckState& pvt_state;
  std::unique_ptr<HttpFetchQueue> pvt_fetch;
  std::deque<IntegrityFile*> pvt_queue;
  std::map<std::uint32_t, IntegrityFile*> pvt_pending;
  std::uint64_t pvt_validBytesAtStart = 0;
  // The bytes of the shorter earlier downloads, which are resumed.
  std::uint64_t pvt_resumedBytes = 0;
};
