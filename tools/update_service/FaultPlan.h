#pragma once
// The faults of one run, and the counters that make "the first N requests" true
// across connections.
#include <atomic>
#include <string>

#include "ServiceOptions.h"

namespace update_service {

// What one request gets of the faults.
struct FaultDecision {
  std::string location;  // a redirect target; empty for none
  int failStatus = 0;    // 0 for none
  std::int64_t retryAfter = -1;  // the failure's Retry-After seconds; -1 for none
  bool stall = false;
  std::int64_t delayMs = 0;  // before the answer, whatever it is
  bool close = false;  // close the connection without an answer
  bool ignoreRange = false;
  std::int64_t rate = 0;
  std::int64_t lengthDelta = 0;
  std::int64_t rangeShift = 0;
  bool noLength = false;
  std::int64_t shortBody = 0;
  bool dropHold = false;
  bool endless = false;
  std::int64_t corruptEvery = 0;  // set for web-seed requests only
  bool affected = false;  // under the fault prefix, with the fault suffix: the body faults apply
};

// True when the query holds the parameter ("name=value") among its '&'-separated ones.
bool QueryHolds(const std::string& query, const std::string& parameter);
// A web seed's request: its query numbers the copy of the address (seed=n, as the
// launcher adds them, or _idx=n, as update answers give them), or it comes on a
// connection whose client said it is libtorrent (a web seed named by the torrent
// file has no query).
bool IsWebSeedRequest(const std::string& query, bool libtorrentClient);
bool IsLibtorrentAgent(const std::string& userAgent);

class FaultPlan {
 public:
  explicit FaultPlan(FaultOptions options) : pvt_options(std::move(options)) {}

  // Decides for one request; counts it when the faults touch it.
  // The target keeps its query, which a redirect carries over. webSeed: the
  // request comes from a BitTorrent client's web seed (see IsWebSeedRequest).
  FaultDecision Decide(const std::string& method, const std::string& path, const std::string& query,
                       bool webSeed = false);
  // The body length after which the current response is cut, or -1; counts
  // the response when the drop fault is on.
  std::int64_t TakeDropLimit();

 private:
  FaultOptions pvt_options;
  std::atomic<int> pvt_failed{0};
  std::atomic<int> pvt_dropped{0};
  std::atomic<int> pvt_closed{0};
};

}  // namespace update_service
