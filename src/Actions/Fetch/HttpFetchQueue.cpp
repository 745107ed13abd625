/*
 * Runs its jobs one after another by stepping only the first in the map, whose rising ids keep the
 * order of adding.
 */
#include "Actions/Fetch/HttpFetchQueue.h"

HttpFetchQueue::HttpFetchQueue(std::uint32_t speedLimit, FetchAttempts attempts,
                               const qx::http::transfer_limits& limits, std::uint32_t idleSeconds)
    : pvt_speedLimit(speedLimit), pvt_attempts(attempts), pvt_limits(limits), pvt_idleSeconds(idleSeconds) {}

std::uint32_t HttpFetchQueue::Add(const FetchJob& job) {
  const std::uint32_t id = pvt_nextId++;
  // Each job takes its own copy of the attempts, so failures of one file use up none of another's.
  pvt_jobs.emplace(id, std::make_unique<HttpFetchJob>(job, pvt_speedLimit, pvt_attempts, pvt_limits, pvt_idleSeconds));
  return id;
}

std::vector<HttpFetchQueue::Outcome> HttpFetchQueue::Step() {
  std::vector<Outcome> outcomes;
  while (!pvt_jobs.empty()) {
    const auto first = pvt_jobs.begin();
    for (HttpFetchJob::Outcome& what : first->second->Step()) outcomes.push_back(Outcome{first->first, std::move(what)});
    if (!first->second->IsOver()) break;
    // Added before the erase, which destroys the job. A file that failed for good counts too, with
    // the bytes it still had.
    pvt_overBytes += first->second->GetPresentBytes();
    pvt_jobs.erase(first);
  }
  return outcomes;
}

std::uint64_t HttpFetchQueue::GetPresentBytes() const {
  std::uint64_t bytes = pvt_overBytes;
  for (const auto& [id, job] : pvt_jobs) bytes += job->GetPresentBytes();
  return bytes;
}
