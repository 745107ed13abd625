/*
 * Decides which faults a request meets, from fixed options and a few shared counters. Decide first
 * filters by path, method, query and web seed use, then picks a redirect, a close or a failure
 * status, and only if none applies hands out the stall, range and body faults. TakeDropLimit is
 * asked separately, when a body is about to be sent, so drops count bodies rather than requests.
 */
#include "FaultPlan.h"

#include <algorithm>

namespace update_service {
namespace {

// True while fewer than limit events were taken; a limit of 0 means always.
bool TakeOne(std::atomic<int>& counter, int limit) {
  if (limit == 0) return true;
  // fetch_add returns the value before the increment: with a limit of 2, the calls that see 0 and
  // 1 pass and later ones don't. Being atomic, it gives no two threads the same turn.
  return counter.fetch_add(1) < limit;
}

}  // namespace

bool QueryHolds(const std::string& query, const std::string& parameter) {
  std::size_t start = 0;
  while (start <= query.size()) {
    // Without another ampersand find gives npos, which is cut to the query's size, so the last
    // parameter is compared too. Whole parameters must match: "a=1" is not found in "a=12".
    const std::size_t end = std::min(query.find('&', start), query.size());
    if (query.compare(start, end - start, parameter) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool IsLibtorrentAgent(const std::string& userAgent) { return userAgent.find("libtorrent") != std::string::npos; }

bool IsWebSeedRequest(const std::string& query, bool libtorrentClient) {
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string parameter = query.substr(start, end - start);
    // Only the start is compared, so any value counts, even an empty one.
    if (parameter.rfind("seed=", 0) == 0 || parameter.rfind("_idx=", 0) == 0) return true;
    start = end + 1;
  }
  return libtorrentClient;
}

FaultDecision FaultPlan::Decide(const std::string& method, const std::string& path, const std::string& query,
                                bool webSeed) {
  FaultDecision decision;
  if (path.rfind(pvt_options.prefix, 0) != 0) return decision;
  if (!pvt_options.method.empty() && method != pvt_options.method) return decision;
  if (!pvt_options.query.empty() && !QueryHolds(query, pvt_options.query)) return decision;
  const std::string& suffix = pvt_options.suffix;
  // The size check comes first because the subtraction would wrap around for a path shorter than
  // the suffix.
  if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return decision;
  if (pvt_options.webSeedsOnly && !webSeed) return decision;
  decision.affected = true;
  // Set before the early returns, so redirects, closes and failures carry the delay as well.
  decision.delayMs = pvt_options.delayMs;
  // The first matching entry wins, so a longer prefix must stand before a shorter one that covers
  // it.
  for (const Redirect& redirect : pvt_options.redirects) {
    if (path.rfind(redirect.from, 0) == 0) {
      decision.location = redirect.to + path.substr(redirect.from.size());
      if (!query.empty()) decision.location += "?" + query;
      return decision;
    }
  }
  // With closeFirst 2 and failFirst 1, requests one and two are closed, the third gets the failure
  // status and the fourth goes on to the faults below. A closed request doesn't use up a failure.
  // A negative closeFirst turns closing off, while 0 closes every request that gets here.
  if (pvt_options.closeFirst >= 0 && TakeOne(pvt_closed, pvt_options.closeFirst)) {
    decision.close = true;
    return decision;
  }
  if (pvt_options.failStatus != 0 && TakeOne(pvt_failed, pvt_options.failFirst)) {
    decision.failStatus = pvt_options.failStatus;
    decision.retryAfter = pvt_options.retryAfter;
    return decision;
  }
  decision.stall = pvt_options.stall;
  decision.ignoreRange = pvt_options.ignoreRange;
  decision.rate = pvt_options.rate;
  decision.lengthDelta = pvt_options.lengthDelta;
  decision.rangeShift = pvt_options.rangeShift;
  decision.noLength = pvt_options.noLength;
  decision.shortBody = pvt_options.shortBody;
  decision.dropHold = pvt_options.dropHold;
  decision.endless = pvt_options.endless;
  if (webSeed) decision.corruptEvery = pvt_options.corruptEvery;
  return decision;
}

std::int64_t FaultPlan::TakeDropLimit() {
  if (pvt_options.dropAfter < 0) return -1;
  // Once the counted drops are used up, -1 lets the body run whole.
  return TakeOne(pvt_dropped, pvt_options.dropFirst) ? pvt_options.dropAfter : -1;
}

}  // namespace update_service
