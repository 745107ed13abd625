#pragma once
// Several files over HTTP, as a repair fetches them: each an HttpFetchJob with the
// queue's attempts, one transfer on the wire at a time, in the order the files were
// added; the next starts in the step that sees the one before it end. Each file gets
// an id (1 and up) by which its outcomes come back.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Actions/Fetch/HttpFetchJob.h"

class HttpFetchQueue {
 public:
  struct Outcome {
    std::uint32_t id = 0;
    HttpFetchJob::Outcome what;
  };

  HttpFetchQueue(std::uint32_t speedLimit, FetchAttempts attempts, const qx::http::transfer_limits& limits,
                 std::uint32_t idleSeconds = 0);

  std::uint32_t Add(const FetchJob& job);
  // Steps the first file not yet over, and the next ones when it ends: what
  // happened, in order. A file that is over leaves the queue.
  std::vector<Outcome> Step();

  // Files added and not over.
  std::size_t GetPending() const { return pvt_jobs.size(); }
  // The bytes on disk of every file added: what each held before, what came since.
  std::uint64_t GetPresentBytes() const;

 private:
  std::uint32_t pvt_nextId = 1;
  std::uint32_t pvt_speedLimit;
  FetchAttempts pvt_attempts;
  qx::http::transfer_limits pvt_limits;
  std::uint32_t pvt_idleSeconds;
  std::map<std::uint32_t, std::unique_ptr<HttpFetchJob>> pvt_jobs;
  std::uint64_t pvt_overBytes = 0;  // of the files that left the queue
};
