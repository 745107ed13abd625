#pragma once
// What an in-memory fetch may bring and how long it may take. Each body kept in
// memory is capped by what it can be, and each such fetch has an overall deadline
// after which it fails as any failed fetch does: a server that streams without
// end, or drips a few bytes a second, cannot hold the memory or the update.
// The torrent files of an update's volumes go without it, each held to its kind's
// low-speed floor instead: a part of hundreds of volumes from a far service takes
// what it takes while every file moves, and a drip still counts as stalled.
// Downloads into files (package volumes, originals) are bounded by their expected
// size instead and keep their low-speed rule: they resume, and a slow but moving
// download must finish.
#include <cstdint>

namespace qx::http {

enum class fetch_kind {
  answer,        // the update service's answer (update query, check-updates run, integrity information)
  torrent_file,  // the torrent file of a package volume or of an original
  check_list,    // an integrity check list
  news,          // the dynamic content shown beside the update
  probe,         // a HEAD request: no body, headers only
};

// The time limits a caller gives its transfers: the launcher's own unless it
// says otherwise (tests of slow or silent servers cannot wait a minute).
struct transfer_limits {
  // Seconds that replace the deadline of every in-memory fetch; 0 keeps each kind's own.
  std::int32_t deadline = 0;
  // Seconds below 1 byte/s after which a transfer of the request helpers ends.
  long low_speed_time = 60;
};

struct fetch_limits {
  std::int64_t max_body;  // bytes; 0 for no cap (a probe has no body)
  std::int32_t deadline;  // seconds for the whole fetch
  // Bytes per second below which the low-speed time ends a transfer of the kind
  // that goes without a deadline.
  std::int64_t low_speed_bytes = 1;
};

// The kind's cap and deadline under the caller's limits.
fetch_limits limits_of(fetch_kind kind, const transfer_limits& limits);

}  // namespace qx::http
